// The type filters of Open and Save As, as the real file dialog shows them: each
// description once, as the program words it, while the patterns still filter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>

#include "app/open/file_filters.h"
#include "ui/file_dialogs.h"
#include "ui/message_box.h"
#include "ui/ui_test_support.h"

using namespace plenvo;
using plenvo::test::ModalDriver;

// Opens the real dialog through GetOpenFileName while a ModalDriver callback reads its type list,
// picks the second filter and closes it; what it gathered is compared after the call returns. The
// other test gives FilterShowsDescriptionsOnly literal filter strings and needs no dialog.
TEST(AudioFileFilters, TheDialogShowsEachDescriptionOnceAndFiltersByItsPatterns)
{
    QTemporaryDir dir;
    const QString filter = AudioFileFilters().join(QStringLiteral(";;"));
    EXPECT_TRUE(FilterShowsDescriptionsOnly(filter));

    SetDialogsScripted(false);
    QStringList shown;
    QStringList waveFilters;
    // Set up before GetOpenFileName, which blocks while the dialog is open. The callback fills the
    // two lists by reference, so they are declared first.
    ModalDriver<QFileDialog> driver([&](QFileDialog* d) {
        if (auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
        }
        // The patterns still filter: the dialog's model takes them from the entry.
        d->selectNameFilter(AudioFileFilters().at(1));
        // Without a model (or type list above) the lists stay empty, and the comparisons below
        // fail.
        if (auto* model = d->findChild<QFileSystemModel*>())
            waveFilters = model->nameFilters();
        d->reject();
    });
    QString selected;
    GetOpenFileName(nullptr, QStringLiteral("Open"), dir.path(), filter, &selected);
    SetDialogsScripted(true);

    // Order counts as well: "All Files" is entry 0, which makes at(1) the Wave entry.
    EXPECT_EQ(shown, (QStringList{
                         "All Files (*.*)",
                         "Wave Files (*.wav; *.wave)",
                         "Mp3 Files (*.mp3; *.mpga)",
                         "FLAC Files (*.flac; *.fla)",
                         "Ogg Files (*.ogg)",
                         "APE Files (*.ape)",
                         "AAC/ALAC Files (*.aac,*.mp4,*.m4a,*.m4b,*.m4p,*.m4r)",
                     }));
    EXPECT_EQ(waveFilters, (QStringList{"*.wav", "*.wave"}));
}

TEST(AudioFileFilters, OnlyFiltersWhoseEveryEntryHasItsOwnDescriptionHideThePatterns)
{
    // An entry qualifies with a second parenthesized group after its description's own. In the
    // second case "All files (*)" has just one group, so the whole string gives false.
    const struct {
        const char* filter;
        bool descriptionsOnly;
    } cases[] = {
        {"Wave Files (*.wav; *.wave) (*.wav *.wave);;All Files (*.*) (*.*)", true},
        {"Wave Files (*.wav; *.wave) (*.wav *.wave);;All files (*)", false},
        {"WAV files (*.wav *.wave)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterShowsDescriptionsOnly(QString::fromLatin1(c.filter)), c.descriptionsOnly) << c.filter;
}
