#pragma once
// A main dialog on a private profile, with helpers that open the settings sheet
// without its modal loop and read the profile back from the INI file.
#include <QSettings>
#include <QTest>

#include "app/main_dialog.h"
#include "app/settings/settings_page.h"
#include "app/settings/settings_sheet.h"
#include "app/shell_fixture.h"

class SettingsTest : public ShellTest {
protected:
    CPlenvov10Dlg& dlg()
    {
        if (!m_dialog)
            makeDialog();
        return *m_dialog;
    }

    // The one-page sheet of `kind`, shown (its page initialised).
    template <typename Page>
    Page& openPage(SettingsPageKind kind)
    {
        m_sheet = BuildSettingsPageSheet(dlg(), kind);
        m_sheet->show();
        auto* page = qobject_cast<Page*>(m_sheet->Page(0));
        EXPECT_NE(page, nullptr);
        return *page;
    }

    // Stores a value in the profile and reloads the settings from it, as a start does.
    void storeAndReload(const QString& section, const QString& key, const QVariant& value)
    {
        m_profile->WriteProfileString(section, key, value.toString());
        m_profile->Sync();
        dlg().m_encoder.LoadFromProfile(*m_profile);
    }

    // What the INI file on disk holds.
    QVariant ini(const QString& section, const QString& key) const
    {
        QSettings file(m_dir.path() + "/profile.ini", QSettings::IniFormat);
        return file.value(section + "/" + key);
    }
    int iniInt(const QString& section, const QString& key) const { return ini(section, key).toInt(); }

    void TearDown() override
    {
        m_sheet.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<CDlgSheet> m_sheet;
};
