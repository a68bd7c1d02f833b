#pragma once
// A file's bytes are judged once. The judgement is a reason kind (what is wrong
// with the file, or nothing) and the format it names; every place that meets
// the file (the window's open, the batch listing, Test, Normalize, Convert)
// asks the same judgement and words it with JudgementMessage, which changes
// only the verb ("cannot be read" / "cannot be tested" / …) where the sentence
// has one. There are two levels:
//  - what the header alone tells (JudgeFileHeader): asked by all five places,
//    the listing included, so a file it refuses is refused everywhere with the
//    same reason (only a WAV cut short and more than one Ogg stream depend on
//    the place; see FileFault);
//  - what only decoding tells (FileFault::HasErrors): a decoder that gives up
//    part-way is judged so by every place that decodes (open, Test, Normalize,
//    Convert), one sentence, never the decoder's own words beside it.
// A new guard goes into JudgeFileHeader (a format's own judge inside it), or,
// where a reader's walk finds the fault (the MP3 frames, the AAC family's
// boxes), into a judge of what that reader found (JudgeMp3Summary), which the
// open and the listing's reader (StreamProbe::judgement) both ask; always with
// the ordinary files that must still pass beside the damaged ones.
#include "base/user_message.h"

#include <QString>

namespace plenvo::codecs {

enum class FileFault {
    None,
    // Nothing at all, or a header that says there is no sound
    // (" is empty and does not contain any sound data.").
    Empty,
    // The header describes no sound that can be read: "cannot be read: it is
    // not a valid <format> file." (the jobs: "cannot be tested: it cannot be
    // read, or it is not a valid <format> file.").
    NotValid,
    // The file ends before what its header says it holds. A WAV so cut the
    // window opens with what it holds (its Save writes sizes that fit); every
    // batch place refuses it.
    CutShort,
    // A chunk before a WAV's sound data claims more bytes than the file holds.
    ChunkPastEnd,
    // Found by decoding: " has errors. ".
    HasErrors,
    // An MP3's ID3v2 tag claims more bytes than the file holds.
    Id3PastEnd,
    // More than one logical stream (a chained or multiplexed Ogg file): refused
    // only where the file would be written back (Normalize in the window and in
    // the batch, JudgeWriteBack); the window opens, plays and tests it, and the
    // listing, Test and Convert read it, as the decoder reads it.
    OtherStreams,
    // A chain whose links differ in channels or rate: no one sound to read
    // where the file is only read.
    LinksDiffer,
    // Intact, in a layout no place of the program takes (an APE or a WAV of
    // 7 bits), or that one place cannot change (the frame gains of an MPEG
    // stream of free format or of Layer I or II under an MP3 name):
    // " has unsupported by the program, format of sound data."
    Unsupported,
    // Bytes behind a FLAC file's frames that are neither frames nor a tag: the
    // decoder's own sentence, "… has errors. An error in the stream caused the
    // decoder to lose synchronization.", in every place, the listing too.
    LostSync,
    // A tag block of a FLAC file that its own lengths do not fit (a PICTURE's
    // MIME type or data, a VORBIS_COMMENT's entry running past the block): a
    // write would lose it, so every writer of the file refuses before it begins.
    TagDamaged,
};

// Where the file is met: the verb of the sentence.
enum class JudgedPlace { Open, Listing, Test, Normalize, Convert };

struct FileJudgement {
    FileFault fault = FileFault::None;
    // The FileTypeCode whose name a NotValid sentence gives (0 WAV … 6 ALAC).
    int fileType = 0;
    // A name instead of the type's ("M4A", "MP4"), where the file is named by
    // its container.
    QString formatName;
    // The FLAC block type of a damaged tag (TagDamaged): 4 VORBIS_COMMENT, 6 PICTURE.
    int damagedBlock = 0;

    bool ok() const { return fault == FileFault::None; }
};

// The name of a file type in sentences: "WAV", "MP3", "FLAC", "Ogg Vorbis",
// "APE", "AAC", "ALAC".
QString FileFormatName(int fileType);

// The one sentence of a judgement in a place, naming path; none for a file
// with nothing wrong. The window's open shows it with an error icon, the
// listing with an information icon, the jobs with a warning icon.
UserMessage JudgementMessage(const FileJudgement& judgement, const QString& path, JudgedPlace place);

// What the header alone tells of a file opened as fileType (WAV, MP3, FLAC, Ogg
// Vorbis, APE; the AAC family is judged by its reader and gives None here)
// where place meets it. Reads only what it needs, changes nothing.
FileJudgement JudgeFileHeader(const QString& path, int fileType, JudgedPlace place);

// What a write of the file's sound back in its own format (the window's
// Normalize, Save and a Save As over the file, a batch normalization) refuses before
// it begins: a logical stream beside the one it writes (OtherStreams), a tag
// it would lose (JudgeCarriedTags). None for every other file.
FileJudgement JudgeWriteBack(const QString& path, int fileType);

// The tags every writer carries from the file (Save and Save As, the Tag
// Editor, batch Normalize, a conversion): a FLAC tag block that its own
// lengths do not fit (TagDamaged) cannot be read, so none of them writes
// without it. An MP4 item list that overruns its parent is read to the
// parent's end, as outside readers do, and is no fault.
FileJudgement JudgeCarriedTags(const QString& path, int fileType);

struct Mp3StreamSummary;
// What the MP3 reader's walk of the frame headers tells: no frame it can use
// (random bytes, a file cut inside its first frames) is no valid MP3 file.
FileJudgement JudgeMp3Summary(const Mp3StreamSummary& summary);

// What Normalize's frame-gain steps need of an MP3 file beside what every
// place reads: Layer III frames whose size their headers give. A stream the
// reader takes of another layer, or of free format, is opened, tested, saved
// and converted as decoders read it, and unsupported here (the window's
// Normalize and the batch's, before anything is written). None for every
// other file, a damaged one included: its own places say that.
FileJudgement JudgeMp3GainSteps(const QString& path);

// The judgement of a file whose decoder gave up part-way.
FileJudgement DecodeFailure(int fileType);

// The judgement of an MP3 file that the decoder could not read through: what
// its frames tell (no valid MP3 file), else errors found by decoding.
FileJudgement JudgeUndecodableMp3(const QString& path);

// The judgement of a file that is no valid file of fileType.
FileJudgement NotValidFile(int fileType);

} // namespace plenvo::codecs
