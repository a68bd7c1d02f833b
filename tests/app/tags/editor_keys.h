#pragma once
// The user's way of changing a field in the open Tag Editor: select the
// field's text, delete it, type the new one, press Save.
#include "app/tags/tag_editor_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace plenvo::test {

inline void TypeAndSave(CBarTagEditor& ed, CBarTagEditor::Field field, const QString& text)
{
    QLineEdit* e = ed.edit(field);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    QTest::mouseClick(ed.saveButton(), Qt::LeftButton);
}

inline void TypeTitleAndSave(CBarTagEditor& ed, const QString& title)
{
    TypeAndSave(ed, CBarTagEditor::Title, title);
}

} // namespace plenvo::test
