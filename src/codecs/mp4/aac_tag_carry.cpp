/*
 * Takes a source's tags across an AAC encode in steps that share one tag store. A case is chosen
 * first, the source is read into the store before the encode, and raw output gets its ID3 tag
 * afterwards. The later steps need the same case and store, because the ID3 flags set while
 * reading decide what is written at the end.
 */
#include "codecs/mp4/aac_tag_carry.h"

#include "tags/id3/id3_reader.h"
#include "tags/id3/id3_writer.h"
#include "tags/mp4/mp4_items.h"

namespace plenvo::codecs {

AacTagCase ChooseAacTagCase(AacContainer container, bool sourceIsMp4, int modeCode)
{
    if (container == AacContainer::Mp4) {
        if (sourceIsMp4)
            return AacTagCase::Mp4ToMp4;
        // From a source that is not an MP4, modes 3 and 4 alone bring tags into MP4 output; raw
        // output takes them in mode 0 as well.
        return modeCode == 3 || modeCode == 4 ? AacTagCase::Id3ToMp4 : AacTagCase::None;
    }
    if (modeCode == 0 || modeCode == 3 || modeCode == 4)
        return AacTagCase::IntoStoreThenId3;
    return AacTagCase::None;
}

void PrepareAacTags(AacTagCase tagCase, bool sourceIsMp4, const QString& sourcePath,
                    tags::TagStore* store, AacEncodeJob* job)
{
    if (tagCase == AacTagCase::None)
        return;
    // Flags left from an earlier file would make FinishAacTags write a tag this source never had.
    store->m_bId3v1 = store->m_bId3v2 = 0;
    store->g_bHasMp4Tags = 0;
    store->m_bHasCover = 0;
    tags::ClearTagStore(*store);
    switch (tagCase) {
    case AacTagCase::None:
        break;
    case AacTagCase::Mp4ToMp4:
        // A source the reader cannot open gives no items; the encoding goes on.
        tags::ReadMp4Items(sourcePath, *store, false);
        break;
    case AacTagCase::Id3ToMp4:
        tags::id3::ReadId3Tags(sourcePath, *store);
        break;
    case AacTagCase::IntoStoreThenId3:
        if (!sourceIsMp4) {
            tags::id3::ReadId3Tags(sourcePath, *store);
        } else if (tags::ReadMp4Items(sourcePath, *store, true)) {
            // The items travel as ID3v2 frames; disk and compilation have none.
            store->m_bId3v2 = 1;
        }
        break;
    }
    CarryTagsIntoMp4(sourcePath, tagCase == AacTagCase::Mp4ToMp4, store, job);
}

void CarryTagsIntoMp4(const QString& sourcePath, bool sourceIsMp4, const tags::TagStore* store,
                      AacEncodeJob* job)
{
    const bool mp4 = job->container == AacContainer::Mp4;
    // The job holds a bare pointer, so the store has to stay alive and filled until the encode
    // ends; FinishAacTags empties it.
    job->tags = mp4 ? store : nullptr;
    job->itemsFrom = mp4 && sourceIsMp4 ? sourcePath : QString();
}

UserMessage FinishAacTags(AacTagCase tagCase, const QString& outPath, tags::TagStore* store,
                          JobHost* host)
{
    UserMessage message;
    if (tagCase == AacTagCase::IntoStoreThenId3 && (store->m_bId3v1 || store->m_bId3v2))
        message = tags::id3::WriteId3Tags(outPath, *store, host).message;
    store->m_bId3v1 = store->m_bId3v2 = 0;
    store->g_bHasMp4Tags = 0;
    tags::ClearTagStore(*store);
    store->m_bHasCover = 0;
    return message;
}

} // namespace plenvo::codecs
