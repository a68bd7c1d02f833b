/*
 * Holds the fixed table of interface languages and finds an entry by its menu command.
 */
#include "app/shell/language.h"

namespace plenvo::shell {

const QList<LanguageEntry>& LanguageTable()
{
    // Built at the first call and kept until the program ends, so pointers to its entries stay
    // valid.
    static const QList<LanguageEntry> table{
        {32933, "ru", "Russian"},   {32934, "en", "English"},    {32959, "de", "German"},
        {32962, "es", "Spanish"},   {32970, "fr", "French"},     {32790, "it", "Italian"},
        {33009, "nl", "Dutch"},     {33012, "pt", "Portuguese"}, {33015, "no", "Norwegian"},
        {32797, "da", "Danish"},    {32814, "tr", "Turkish"},    {32820, "pl", "Polish"},
        {32823, "cr", "Croatian"},  {32822, "cn", "Chinese"},    {32824, "ko", "Korean"},
        {32825, "cs", "Czech"},     {33081, "sl", "Slovenian"},
    };
    return table;
}

const LanguageEntry* FindLanguageByCommand(unsigned commandId)
{
    for (const LanguageEntry& e : LanguageTable()) {
        if (e.commandId == commandId)
            return &e;
    }
    // An id outside the table gives null, which callers must test for.
    return nullptr;
}

} // namespace plenvo::shell
