#pragma once
// The main window's entry points over its tag store: the Vorbis share of the store
// is copied into VorbisTags, the core does the work, and what the core changed is
// copied back.
#include "tags/tag_store.h"
#include "tags/vorbis/vorbis_tags.h"

namespace plenvo {

VorbisTags VorbisTagsFromStore(const tags::TagStore& store);
void StoreVorbisTags(const VorbisTags& vorbis, tags::TagStore& store);

// CPlenvov10Dlg::ReadVorbisComments over a view of the whole file.
void ReadVorbisComments(QByteArrayView data, tags::TagStore& store);
// CPlenvov10Dlg::ExtractFlacPicture; the callers keep the result in m_bHasFlacPicture.
bool ExtractFlacPicture(QByteArrayView data, tags::TagStore& store);
// CPlenvov10Dlg::WriteFlacTags (Save, Save As, batch normalization, WAV to FLAC).
VorbisWriteResult WriteFlacTags(const QString& sourcePath, const QString& targetPath,
                                tags::TagStore& store, JobHost* host);
// CPlenvov10Dlg::WriteOggVorbisComments; commentSourcePath is the ".bak"/".baks" copy
// whose other entries are kept, or empty.
VorbisWriteResult WriteOggVorbisComments(const QString& path, tags::TagStore& store, JobHost* host,
                                         const QString& commentSourcePath = {});

// CommentsForNewFile over the store, as the main window's writers take it.
std::optional<std::vector<QByteArray>> CommentsForNewFile(VorbisContainer container,
                                                         const std::vector<QByteArray>& encoderEntries,
                                                         tags::TagStore& store, JobHost* host);

} // namespace plenvo
