/*
 * Builds the two small boxes that follow a successful version check: one asks whether to update,
 * the other when to check again. Neither acts by itself; the caller runs exec(), looks at the
 * result and, for the second box, reads Choice() after acceptance. Both share one helper for the
 * button row and take their button look from the theme code passed in.
 */
#include "app/shell/update_dialogs.h"

#include "app/shell/themes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace plenvo;

namespace {
QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel)
{
    // The row has no parent yet; it gets its owner when the caller adds it to the box's layout.
    // The leading stretch pushes both buttons to the right, and OK answers Enter.
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    ok->setDefault(true);
    ok->setFont(shell::DialogButtonFont());
    cancel->setFont(shell::DialogButtonFont());
    return row;
}
} // namespace

CUpdate::CUpdate(unsigned short themeCode, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Update - Plenvo 8.8"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("New version the Plenvo has been released!"), this));
    layout->addWidget(new QLabel(QStringLiteral("Do You wish to update the Plenvo?"), this));
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addLayout(ButtonRow(m_btnOK, m_btnCancel));
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CUpdate::reject);
    shell::ApplyButtonTheme({m_btnOK, m_btnCancel}, themeCode);
}

void CUpdate::reject()
{
    QDialog::reject();
}

CReminde::CReminde(unsigned short themeCode, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Update - Plenvo 8.8"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Do check in"), this));
    m_comboDays = new QComboBox(this);
    // The order is fixed by Choice(), which goes by position and not by text. A new or moved entry
    // needs the same change there.
    m_comboDays->addItems({QStringLiteral(" 30"), QStringLiteral(" 60"), QStringLiteral("180"),
                           QStringLiteral("Never")});
    m_comboDays->setCurrentIndex(0);
    row->addWidget(m_comboDays);
    row->addWidget(new QLabel(QStringLiteral("days"), this));
    row->addStretch();
    layout->addLayout(row);
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addLayout(ButtonRow(m_btnOK, m_btnCancel));
    // Not connected straight to accept(), so that the index can be tested first.
    connect(m_btnOK, &QPushButton::clicked, this, [this] {
        if (m_comboDays->currentIndex() >= 0) // nothing chosen: the box stays
            accept();
    });
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    shell::ApplyButtonTheme({m_btnOK, m_btnCancel}, themeCode);
}

RemindChoice CReminde::Choice() const
{
    // Position 2, "180", gives Days180. The default covers position 0 and also -1, the index of a
    // combo box with no selection.
    switch (m_comboDays->currentIndex()) {
    case 1: return RemindChoice::Days60;
    case 2: return RemindChoice::Days180;
    case 3: return RemindChoice::Never;
    default: return RemindChoice::Days30;
    }
}
