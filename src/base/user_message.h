#pragma once
// The one message type of the core: what to say (string ids, a path, an error
// code, the file-error layout) and how to show it (icon, buttons). The core builds
// it and hands it back (or to JobHost::ShowMessage); UserMessageText words it from
// the string table; the app's ShowUserMessage shows it.
#include <QString>

#include <cstdint>
#include <optional>

namespace plenvo {

// Message-box answers and styles in the numbering the program keeps.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
// The extra button of a Yes / Yes to All / No / Cancel box.
inline constexpr int kIdYesToAll = 14;
// The "Don't show again" bit of a message-box style and of its answer.
inline constexpr int kDoNotShowAgain = 0x04000000;

struct UserMessage {
    enum class Form {
        None,
        // text(id) alone.
        Plain,
        // "Sorry, but " (34) + text(id).
        SorryText,
        // "Sorry, but " (34) + "the file " (546) + path + text(id) (+ text(tailId))
        // (+ " " + the system's text for errorCode when any).
        FileText,
        // 34 + 546 + path + " : " + the system's text for errorCode.
        FileSystemError,
        // ReportFileError(text(id), path (empty: no name), text(tailId), errorCode,
        // layout): the file-error sentence, in a box the user may silence.
        FileError,
        // "Sorry, but an error of write has occurred on the output file: " (522)
        // + path + "." (+ " " + the system's text for errorCode when any).
        WriteError,
        // "Sorry, but for file " (431) + path + text(521) + text(tailId).
        SeekError,
        // "Sorry but the file " (210) + path + " has errors. " (214) + text(id).
        FlacStreamError,
        // text(id) + path + "." + the system's text for errorCode when any.
        EncoderFailed,
        // text(id) + path, where path holds a library's own text (the AAC
        // decoder's error text after "Error initializing decoder library faad. ").
        TextDetail,
        // text(id) + path + text(tailId).
        TextPathTail,
    };
    enum class Icon { Error, Warning, Information, Question };

    Form form = Form::None;
    int id = 0;
    int tailId = 0;
    QString path;
    uint32_t errorCode = 0;
    int layout = 0;
    Icon icon = Icon::Error;
    bool yesNo = false; // Yes/No buttons instead of OK
    // With yesNo: Yes / Yes to All / No / Cancel.
    bool yesToAll = false;
    // With yesNo: No is the default button, so Return and Escape keep what the
    // question would lose for good (a file replaced).
    bool defaultNo = false;
    // A "Don't show again" check box in a topmost box; the answer carries
    // kDoNotShowAgain when it was ticked.
    bool doNotShowAgain = false;

    bool isNone() const { return form == Form::None; }
};

// Builders for the usual forms.
UserMessage PlainMessage(int id);
UserMessage SorryMessage(int id);
// A text already put together, shown with the icon.
UserMessage TextMessage(const QString& text, UserMessage::Icon icon);
UserMessage FileTextMessage(int id, const QString& path);
// The same with the system's code of the failure: its text follows the sentence.
UserMessage FileTextMessage(int id, const QString& path, uint32_t errorCode);
// FileTextMessage in a Yes/No box whose text asks for another file.
UserMessage AnotherFileMessage(int id, const QString& path);
UserMessage FileSystemErrorMessage(const QString& path, uint32_t errorCode);
// The mapping object could not be made: ReportFileError(349, no name, no tail,
// code, layout 1).
UserMessage MappingObjectMessage(uint32_t errorCode);
UserMessage FileErrorMessage(int actionId, const QString& path, int tailId, uint32_t errorCode,
                             int layout);
UserMessage WriteErrorMessage(const QString& path, uint32_t errorCode = 0);
UserMessage SeekErrorMessage(const QString& path, int tailId = 0);
UserMessage FlacStreamErrorMessage(int causeId, const QString& path);
UserMessage EncoderFailedMessage(int id, const QString& path, uint32_t errorCode);
UserMessage TextPathTailMessage(int id, const QString& path, int tailId);

// The message says its file was left as it is, and why (LeftAsItIsText): the
// whole story of a write that did not happen, so no second box follows it.
bool SaysFileLeftAsItIs(const UserMessage& message);

// The text of a message in the current language; nullopt when nothing is to be
// shown (Form::None, or a FileError whose layout and code give no sentence).
std::optional<QString> UserMessageText(const UserMessage& message);

} // namespace plenvo
