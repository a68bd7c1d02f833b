// The whole single-file cycle on 10-minute 16-bit stereo WAVs of a music-like
// signal and of pink noise (made with sox at bench time), driven through the main
// dialog's own methods without a screen: open (with its working copy), Test,
// Normalize to the panel's target, Save. Beside it `sox --norm in.wav out.wav` on
// the same file. Each run works on a fresh, flushed copy in a fresh folder (made
// untimed); our save flushes the file it replaces, so sox's output is flushed
// inside its timing too. The repetitions alternate ours and sox's. Prints our
// time / sox's (target: at most 2).
#include "bench_support.h"

#include "app/main_dialog.h"
#include "platform/events/pump.h"
#include "platform/system/profile.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QDir>

#include <string>

using namespace plenvo;
using namespace benchsupport;

namespace {

constexpr int kRounds = 3;

void WaitForWorker(CPlenvov10Dlg& d)
{
    while (d.g_bWorkerBusy.load() != 0)
        MessagePump::WaitForEvents(100);
    QCoreApplication::processEvents();
}

bool Cycle(const QString& folder)
{
    const QString song = folder + "/tune.wav";
    Profile profile(folder + "/profile.ini");
    CPlenvov10Dlg d(&profile, folder + "/data");
    if (!d.OnInitDialog() || d.LoadFile(song) != 1)
        return false;
    WaitForWorker(d);
    d.OnTest();
    d.OnNormalize();
    if (!d.m_bModified)
        return false;
    d.OnFileSave();
    return d.m_bModified == 0 && d.m_bCanUndo != 0;
}

std::string SingleFileCycle(bool music)
{
    const QString wav = SignalWav(music);
    if (wav.isEmpty())
        return "sox could not make the input";
    const QString folder = Scratch().filePath("run");
    // A fresh folder for every run: no profile, data or working copy carries over.
    const Side fresh = [&] {
        return QDir(folder).removeRecursively() && QDir().mkpath(folder)
            && CopyThrough(wav, folder + "/tune.wav", true);
    };
    const bool ok = Compare(
        std::string(SignalName(music)) + ": open, test, normalize, save / sox --norm", kRounds,
        [&] { return Cycle(folder); },
        [&] { return RunDurable("sox", {"--norm", folder + "/tune.wav", folder + "/out.wav"}, folder + "/out.wav"); },
        2.0, fresh);
    QDir(folder).removeRecursively();
    return ok ? std::string() : "a run failed";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetDialogsScripted(true);
    RegisterPerSignal("BM_SingleFileCycle", SingleFileCycle);
    return RunAndReport(argc, argv);
}
