// The main window's Tag Editor command: the editor for the open document,
// starting with the kind the last one closed with.
#include "app/shell_fixture.h"
#include "app/tags/tag_editor_dialog.h"
#include "support/tools.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>

using namespace plenvo;
using namespace plenvo::test;

namespace {

class TagEditorCommandTest : public ShellTest {};

TEST_F(TagEditorCommandTest, OpensTheEditorForTheOpenFile)
{
    const QString mp3 = m_dir.filePath("Open Song.mp3");
    ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a",
                                   "libmp3lame", "-id3v2_version", "0", mp3})
                    .ok());
    ASSERT_TRUE(RunTool("/usr/bin/python3",
                        {"-c",
                         "import sys\nfrom mutagen.id3 import ID3, TIT2\nt=ID3();"
                         "t.add(TIT2(encoding=3,text='Seen'));t.save(sys.argv[1],v1=2)",
                         mp3})
                    .ok());
    CPlenvov10Dlg& dlg = makeDialog();
    dlg.m_strOpenPath = mp3;
    dlg.m_nFileType = 1;

    // Nothing open: nothing happens.
    dlg.m_strOpenPath.clear();
    dlg.OnTagEditor();
    dlg.m_strOpenPath = mp3;

    for (int round = 0; round < 2; ++round) {
        QString title, caption;
        int kindShown = -1;
        bool blocked = false;
        RunWhenEventLoopBlocks(
            [&] {
                auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget());
                if (!ed)
                    return;
                caption = ed->windowTitle();
                title = ed->edit(CBarTagEditor::Title)->text();
                kindShown = ed->tagKind();
                if (round == 0)
                    ed->kindRadio(0)->click(); // closes on ID3v1
                ed->OnCloseButton();
            },
            1, &blocked);
        dlg.OnTagEditor();
        EXPECT_TRUE(blocked);
        EXPECT_EQ(caption, "Open Song.mp3 - Tag Editor");
        EXPECT_EQ(title, "Seen");
        // The first run opens on ID3v2 (both tags), the second where the first closed.
        EXPECT_EQ(kindShown, round == 0 ? 1 : 0);
        EXPECT_EQ(dlg.GetTagEditorKind(), 0);
    }
}

} // namespace
