// Block kernels of level_gain_int_simd.h written once for any vector width:
// the anchored rescaling and the half-wave sweeps. Each kernel file includes
// this inside its unnamed namespace, after defining PLENVO_KERNEL_TARGET (its
// target attribute, or nothing), and instantiates them with operation types of
// its own.
//
// RescaleWith<O>: O has D (doubles), Mask, kLanes; Widen (lanes of x or the
// anchors as doubles); Set, Add, Sub, Mul, Div, Min, Max, Abs; Gt, Eq, Ge (a
// Mask), Or and AndNot(a, b) (b and not a, of masks), Select(m, a, b), Bits
// (of a mask); StoreInts (the lanes, truncated, as 32-bit integers).
//
// The sweeps: per lane width, an operations type O with:
//   Lane, V, kLanes; Load, Store, StoreFirst(p, v, n) (the first n lanes only);
//   Zero, Ones, Set, FirstLanes(n) (the first n lanes -1, the rest 0), And,
//   Xor, Max; SignFill (x >> 15 or 31);
//   Key (each lane's sign, -1 / 0 / 1); Same(a, b) (equal lanes as -1, else 0)
//   and Same(a, b, breaks), which also sets kBitsPerLane bits a lane where the
//   lanes differ;
//   Up<D>(v, fill) / Down<D>(v, fill) (lanes moved up / down by D, the top /
//   bottom lanes of fill coming in); First / Last (that lane in every lane).
//
// The sign changes of a vector come from comparing it with itself one lane
// along; each lane's maximum over its half-wave within the vector comes from a
// segmented scan in log2(lanes) steps, and only the vector's edge value carries
// on to the next, so the work does not depend on how often the sign changes.

// y = round(x / x_a * y_a) lane by lane with y_a = round(x_a * (T / P)), as
// RescaleAnchored; lanes within a hair of a half are handed back.
template <class O, class Lane>
PLENVO_KERNEL_TARGET qint64 RescaleWith(const Lane* x, const Lane* anchor, qint64 n, const AnchoredScale& s,
                                        int32_t* y, uint32_t* ties)
{
    using D = typename O::D;
    if (s.scalarOnly)
        return RescaleScalar(x, anchor, n, s, y, ties);
    const D plus = O::Set(s.overPlus), minus = O::Set(s.overMinus);
    const D lo = O::Set(s.lo), hi = O::Set(s.hi);
    const D zero = O::Set(0), half = O::Set(0.5), limit = O::Set(s.halfLimit);
    const D magic = O::Set(s16simd::kRoundMagic);
    qint64 count = 0;
    for (qint64 i = 0; i < n; i += O::kLanes) {
        const D xv = O::Widen(x + i);
        const D av = O::Widen(anchor + i);
        const D approx = O::Mul(av, O::Select(O::Gt(av, zero), plus, minus));
        const D ya = O::Sub(O::Add(approx, magic), magic);
        const typename O::Mask keep = O::Eq(av, zero);
        // x / x_a * y_a as the rule has it; only an exact half is left to the
        // caller (nearest-even would take the even side).
        const D v = O::Min(O::Max(O::Mul(O::Div(xv, av), ya), lo), hi);
        const D t = O::Sub(O::Add(v, magic), magic);
        const unsigned refuse = O::Bits(
            O::AndNot(keep, O::Or(O::Ge(O::Abs(O::Sub(approx, ya)), limit), O::Ge(O::Abs(O::Sub(v, t)), half))));
        O::StoreInts(y + i, O::Select(keep, xv, t));
        for (unsigned m = refuse; m; m &= m - 1) {
            const qint64 k = i + __builtin_ctz(m);
            if (k < n)
                ties[count++] = uint32_t(k);
        }
    }
    return count;
}

// One step of the segmented maximum: m[i] takes m[i -/+ D] where c[i] says lane
// i's half-wave reaches that far; lanes outside the vector add nothing.
template <class O, int D, bool Forward>
PLENVO_KERNEL_TARGET inline void SweepStep(typename O::V& m, typename O::V& c)
{
    const typename O::V ms = Forward ? O::template Up<D>(m, O::Zero()) : O::template Down<D>(m, O::Zero());
    const typename O::V cs = Forward ? O::template Up<D>(c, O::Ones()) : O::template Down<D>(c, O::Ones());
    m = O::Max(m, O::And(ms, c));
    c = O::And(c, cs);
}

template <class O, bool Forward>
PLENVO_KERNEL_TARGET inline void SegmentedMax(typename O::V& m, typename O::V& c)
{
    SweepStep<O, 1, Forward>(m, c);
    SweepStep<O, 2, Forward>(m, c);
    SweepStep<O, 4, Forward>(m, c);
    if constexpr (O::kLanes > 8)
        SweepStep<O, 8, Forward>(m, c);
    if constexpr (O::kLanes > 16)
        SweepStep<O, 16, Forward>(m, c);
}

// Breaks bits of the first n lanes.
template <class O>
constexpr uint64_t FirstLaneBits(qint64 n)
{
    constexpr int kAll = O::kLanes * O::kBitsPerLane;
    return n * O::kBitsPerLane >= kAll ? (uint64_t(1) << kAll) - 1 : (uint64_t(1) << (n * O::kBitsPerLane)) - 1;
}

template <class O>
PLENVO_KERNEL_TARGET RunStarts PrefixRunsWith(const typename O::Lane* x, qint64 from, qint64 to, int sign,
                                             typename O::Lane carry, typename O::Lane* f)
{
    using V = typename O::V;
    RunStarts r;
    V prevKey = O::Set(typename O::Lane(sign));
    V before = O::Set(carry);
    for (qint64 base = from; base < to; base += O::kLanes) {
        const V v = O::Load(x + base);
        const V key = O::Key(v);
        // c[i]: lane i goes on with lane i - 1's half-wave.
        uint64_t breaks;
        V c = O::Same(key, O::template Up<1>(key, prevKey), breaks);
        const uint64_t starts = breaks & FirstLaneBits<O>(to - base);
        V m = O::Xor(v, O::SignFill(v));
        SegmentedMax<O, true>(m, c);
        // c[i] now: lanes 0..i all go on from the vector before.
        m = O::Max(m, O::And(before, c));
        O::Store(f + base, m);
        before = O::Last(m);
        prevKey = key;
        if (starts) {
            if (r.first < 0)
                r.first = base + __builtin_ctzll(starts) / O::kBitsPerLane;
            r.last = base + (63 - __builtin_clzll(starts)) / O::kBitsPerLane;
        }
    }
    return r;
}

template <class O>
PLENVO_KERNEL_TARGET void SettleRunsWith(const typename O::Lane* x, qint64 from, qint64 to, typename O::Lane* f)
{
    using V = typename O::V;
    if (to <= from)
        return;
    // From the rightmost vector down; its lanes from `to` on are left alone and
    // its lane to-1 ends a half-wave.
    qint64 base = from + (to - from - 1) / O::kLanes * O::kLanes;
    int stored = int(to - base);
    // Lanes with a successor in the sweep.
    V inner = O::FirstLanes(stored - 1);
    V nextKey = O::Zero();
    V after = O::Zero();
    for (;;) {
        const V v = O::Load(x + base);
        const V key = O::Key(v);
        // c[i]: lane i + 1 goes on with lane i's half-wave.
        V c = O::And(O::Same(key, O::template Down<1>(key, nextKey)), inner);
        V m = O::Load(f + base);
        SegmentedMax<O, false>(m, c);
        m = O::Max(m, O::And(after, c));
        after = O::First(m);
        nextKey = key;
        O::StoreFirst(f + base, O::Xor(m, O::SignFill(v)), stored);
        if (base == from)
            break;
        base -= O::kLanes;
        stored = O::kLanes;
        inner = O::Ones();
    }
}
