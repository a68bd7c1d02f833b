#pragma once
// The 17 entries of Options > Interface Language: command, the program's own
// language code (stored in "Settings"/"Language"), label.
#include <QList>
#include <QString>

namespace plenvo::shell {

struct LanguageEntry {
    unsigned commandId;
    const char* code;
    const char* label;
};

const QList<LanguageEntry>& LanguageTable();
const LanguageEntry* FindLanguageByCommand(unsigned commandId);

} // namespace plenvo::shell
