#pragma once
// The tags that travel with AAC output, through the tag store: which way they
// go, the reading of the source before the encode and the ID3 tag after it.
#include "base/job_host.h"
#include "base/user_message.h"
#include "codecs/encoders/aac_encoder.h"
#include "tags/tag_store.h"

#include <QString>

namespace plenvo::codecs {

enum class AacTagCase {
    None,
    Mp4ToMp4,         // the source's items straight into the new MP4
    Id3ToMp4,         // the source's ID3 tags (a raw AAC's head) as items
    IntoStoreThenId3, // raw output: the source's tags into the store, an ID3 tag after
};
AacTagCase ChooseAacTagCase(AacContainer container, bool sourceIsMp4, int modeCode);

// Before the encode, with the store emptied first: case 1 reads the source's
// items (before the output replaces anything, as the source may be the output);
// case 2 the ID3 tags of the source (an ID3v2 tag at the head of a raw AAC, an
// ID3v1 record at its end); case 3 the source's items, or its ID3 tags when it is
// not an MP4. job->tags then points at the store for MP4 output.
void PrepareAacTags(AacTagCase tagCase, bool sourceIsMp4, const QString& sourcePath,
                    tags::TagStore* store, AacEncodeJob* job);

// The one way tags go into MP4 output, for every writer of an M4A: from an MP4
// source its user data whole (every item and picture as it stands, ©too the
// encoder's); from another source, or one that holds no items, the store's.
void CarryTagsIntoMp4(const QString& sourcePath, bool sourceIsMp4, const tags::TagStore* store,
                      AacEncodeJob* job);

// After a completed encode: case 3 writes an ID3 tag into outPath when the store
// holds one (an MP4 source's items as ID3v2 frames). The ID3 flags are cleared
// and the store emptied in every case. The message is the ID3 writer's, to show
// when not None.
UserMessage FinishAacTags(AacTagCase tagCase, const QString& outPath, tags::TagStore* store,
                          JobHost* host);

} // namespace plenvo::codecs
