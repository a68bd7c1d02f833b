/*
 * A small dialog that sets the size limit of the test database, shows how large its file is and
 * empties it. The constructor fills the spin box from the caller's limit and then connects the
 * signals. From there a new limit goes straight to the profile and to the caller's variable, while
 * clearing first asks the caller's callback whether a job runs. Profile, limit and callback may
 * each be null or empty, and the step that needs one is then skipped.
 */
#include "app/batch/database_dialog.h"

#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/test/database_texts.h"
#include "batch/test_database.h"
#include "platform/system/profile.h"
#include "ui/message_box.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace plenvo;

CDataBase::CDataBase(Profile* profile, int* limit, std::function<bool()> jobRunning, QWidget* parent)
    : QDialog(parent), m_pApp(profile), m_limit(limit), m_jobRunning(std::move(jobRunning))
{
    setWindowTitle(QStringLiteral("Database - Plenvo 8.8"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Maximum size of the Database:"), group), 0, 0);
    m_spinMaxSize = new QSpinBox(group);
    m_spinMaxSize->setRange(1, 12);
    m_spinMaxSize->setWrapping(true);
    m_spinMaxSize->setSuffix(QStringLiteral(" MB"));
    m_spinMaxSize->setAlignment(Qt::AlignCenter);
    const int current = m_limit ? *m_limit : 1;
    // A limit out of range is only shown clamped: 20 appears as 12, and *m_limit stays 20 until
    // the spin box changes.
    m_spinMaxSize->setValue(std::clamp(current, 1, 12));
    grid->addWidget(m_spinMaxSize, 0, 1);
    m_lblCurrentSize = new QLabel(LoadString(sid::kDatabaseCurrentSize), group);
    m_lblCurrentSize->setStyleSheet(QStringLiteral("color: rgb(55, 57, 203)"));
    grid->addWidget(m_lblCurrentSize, 1, 0, 1, 2);
    m_btnClear = new QPushButton(QStringLiteral("Clear"), group);
    grid->addWidget(m_btnClear, 2, 0, 1, 2, Qt::AlignCenter);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    // Connected after setValue, so that filling in the starting value doesn't reach OnSpin and
    // write to the profile.
    connect(m_spinMaxSize, &QSpinBox::valueChanged, this, &CDataBase::OnSpin);
    connect(m_btnClear, &QPushButton::clicked, this, &CDataBase::OnClear);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    RefreshSize();
}

void CDataBase::OnSpin(int megabytes)
{
    // Saved at once: Cancel keeps it too.
    if (m_pApp)
        m_pApp->WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("DataBaseSize"), megabytes);
    if (m_limit)
        *m_limit = megabytes;
}

void CDataBase::RefreshSize()
{
    if (!m_pApp)
        return;
    const QFileInfo info(TestDatabase::PathFromProfile(*m_pApp));
    // A file that is not there leaves the label as it is.
    if (!info.isFile())
        return;
    // Built anew from the caption each time, so repeated refreshes don't append one size after
    // another.
    m_lblCurrentSize->setText(LoadString(sid::kDatabaseCurrentSize)
                              + batch::DatabaseSizeText(info.size()));
}

void CDataBase::OnClear()
{
    if (!m_pApp)
        return;
    // A running job holds the database open: it is not emptied under it.
    if (m_jobRunning && m_jobRunning()) {
        ShowMessageBox(LoadString(sid::kDatabaseBusy), QString(), MB_OK | MB_ICONWARNING, this);
        return;
    }
    TestDatabase::Clear(*m_pApp);
    RefreshSize();
}
