#pragma once
// The user's way of changing a title in the open Tag Editor: select the Title
// field's text, delete it, type the new one, press Save.
#include "app/tags/tag_editor_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace plenvo::test {

inline void TypeTitleAndSave(CBarTagEditor& ed, const QString& title)
{
    QLineEdit* e = ed.edit(CBarTagEditor::Title);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, title);
    QTest::mouseClick(ed.saveButton(), Qt::LeftButton);
}

} // namespace plenvo::test
