/*
 * Validates edits of symbols, alias tables and aliases, stores them as caret-separated lines and
 * then updates the live objects. Each public edit builds the complete new line, passes it to
 * WriteAll and changes memory after that call has returned true; RenameSynonym stops at the file.
 * Aliases are part of the symbol's own line, so setting one rewrites that line through
 * lineWithAliases, while the two deletions keep the stored line and put a mark in front of it.
 * Refused input ends in fail, which hands the caller a text to show.
 */
#include "windows/fm_PortfolioEdit.h"

#include "core/mn_Config.h"
#include "core/mn_Error.h"
#include "core/mn_Host.h"
#include "core/mn_Text.h"
#include "core/mn_IniFiles.h"
#include "core/mn_Language.h"

#include <QCoreApplication>
#include <optional>
#include <utility>
#include <vector>

namespace portfolio {
namespace {

const QString kSymbolSection = QStringLiteral("Symbol");
const QString kSynonymSection = QStringLiteral("Synonym");
const QString kMainSection = QStringLiteral("Main");
constexpr int kMaxName = 32;
constexpr int kMaxDescription = 80;

// One value of the symbol file to set (or remove, when nullopt).
struct Change {
    QString Section, Key;
    std::optional<QString> Value;
};

// Writes the changes in one replacement of the symbol file. When the write
// fails, the file's values in memory are put back as they were, so the next
// write of someone else does not carry a change that was refused.
bool WriteAll(const std::vector<Change>& changes, QString* error) {
    TKVIniFile& sym = SymIni();
    std::vector<Change> old;
    old.reserve(changes.size());
    // Holds the separate writes together until EndUpdate, which is where a failed write shows up
    // as an exception.
    sym.BeginUpdate();
    for (const Change& c : changes) {
        // The snapshot is taken before the key is touched. A key that did not exist keeps nullopt,
        // so the undo deletes it instead of leaving an empty value behind.
        Change o{c.Section, c.Key, std::nullopt};
        if (sym.ValueExists(c.Section, c.Key)) o.Value = sym.ReadString(c.Section, c.Key, QString());
        old.push_back(std::move(o));
        if (c.Value) sym.WriteString(c.Section, c.Key, *c.Value);
        else sym.DeleteKey(c.Section, c.Key);
    }
    try {
        sym.EndUpdate();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QCoreApplication::translate("TfrmPortfolio", "Файл символов не записан: %1").arg(ExceptionText(e));
        LogError(QStringLiteral("Portfolio.Write: ") + ExceptionText(e));
    }
    sym.BeginUpdate();
    // Undone in reverse order: if a key occurs twice in the changes, its second snapshot holds the
    // first change's value, and only the first snapshot, restored last, has the original.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        if (it->Value) sym.WriteString(it->Section, it->Key, *it->Value);
        else sym.DeleteKey(it->Section, it->Key);
    }
    try {
        sym.EndUpdate();
    } catch (const std::exception&) {
        // The file still holds the old values: memory and file agree again.
    }
    return false;
}

// Returns false so that a check can end in one return statement. Functions returning a pointer add
// ", nullptr" to discard the bool. An empty text means a failure without a message.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// The live symbol other than `except` whose name is `upper`, or null.
TSymbolBasic* liveNamed(const QString& upper, const TSymbolBasic* except) {
    for (TSymbol* s : SymbolList) {
        if (s != except && !s->Deleted && s->UpperName == upper) return s;
    }
    return nullptr;
}

// The fields are name, comment and the deletable flag: a table "Feed" without a comment that may
// be deleted becomes "Feed^^1". RenameSynonym relies on the comment being field 2.
QString synonymLine(const QString& name, const QString& comment, int canDelete) {
    return name + QLatin1Char('^') + comment + QLatin1Char('^') + QString::number(canDelete);
}

// Ten fixed fields are followed by pairs of table id and alias. EURUSD with 4 decimals, no comment
// and one alias in table 1 gives "EURUSD^0^0^1^^4^0^0^0^^1^EURUSD". The last two arguments replace
// one table's alias by a value that is not live yet, so SetAlias can write first and change the
// table afterwards; with nulls the live aliases are used.
QString lineWithAliases(const TSymbolBasic* symbol, const QString& name, int round, const QString& comment,
                        const TSynonym* changedTable, const QString* changedAlias) {
    QStringList f{name,
                  QStringLiteral("0"),
                  QStringLiteral("0"),
                  QStringLiteral("1"),
                  comment,
                  QString::number(round),
                  QStringLiteral("0"),
                  QStringLiteral("0"),
                  QStringLiteral("0"),
                  QString()};
    for (TSynonym* syn : SynonymList) {
        // A deleted table contributes nothing, so the next rewrite of a symbol's line drops its
        // alias there.
        if (syn->Deleted) continue;
        QString alias;
        if (syn == changedTable && changedAlias) {
            alias = *changedAlias;
        } else {
            for (const TSymLink& l : syn->SymList()) {
                if (l.Symbol == symbol) {
                    alias = l.Name;
                    break;
                }
            }
        }
        // Covers both a symbol without an alias in this table and an alias being removed through
        // an empty changedAlias: the pair is left out.
        if (alias.isEmpty()) continue;
        f << QString::number(syn->ID) << alias;
    }
    return f.join(QLatin1Char('^'));
}

// Gives an empty string when the key is missing; the deletions then build the line from the live
// object instead.
QString currentLine(const QString& section, int id) { return SymIni().ReadString(section, QString::number(id), QString()); }

}  // namespace

// Returns the message of the first rule that fails. Blanks around the name are not removed here,
// so the edits trim before calling and the length limit applies to the trimmed text.
QString CheckName(const QString& name) {
    if (name.trimmed().isEmpty()) return QCoreApplication::translate("TfrmPortfolio", "Название не может быть пустым.");
    // Exactly 32 passes. QString counts UTF-16 units, so a character outside the basic plane takes
    // two.
    if (name.size() > kMaxName) return QCoreApplication::translate("TfrmPortfolio", "Название длиннее %1 знаков.").arg(kMaxName);
    for (const char* bad : {"^", "=", "[", "]"}) {
        if (name.contains(QLatin1String(bad))) return QCoreApplication::translate("TfrmPortfolio", "Название не может содержать знак \"%1\".").arg(QLatin1String(bad));
    }
    if (name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n'))) return QCoreApplication::translate("TfrmPortfolio", "Название не может содержать перевод строки.");
    // A leading "*" would look like the deletion mark that DeleteSymbol and DeleteSynonym put in
    // front of a line.
    if (name.startsWith(QLatin1Char('*')) || name.startsWith(QLatin1Char(';')))
        return QCoreApplication::translate("TfrmPortfolio", "Название не может начинаться со знака \"%1\".").arg(name.left(1));
    return {};
}

// Unlike a name, a description may be empty.
QString CheckDescription(const QString& text) {
    if (text.size() > kMaxDescription) return QCoreApplication::translate("TfrmPortfolio", "Описание длиннее %1 знаков.").arg(kMaxDescription);
    if (text.contains(QLatin1Char('^'))) return QCoreApplication::translate("TfrmPortfolio", "Описание не может содержать знак \"^\".");
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) return QCoreApplication::translate("TfrmPortfolio", "Описание не может содержать перевод строки.");
    return {};
}

QString ShownComment(const TSymbolBasic* symbol) {
    if (!symbol) return {};
    // The index is 1-based, hence the subtraction below; 0 means the code is not in the catalogue.
    // A comment edited on a catalogue symbol is therefore stored but not returned here.
    const int i = BuiltInIndexOfCode(symbol->UpperName);
    if (i > 0) {
        const TBuiltInSymbol& b = BuiltInSymbols[i - 1];
        return QString::fromUtf8(EnglishInterface() ? b.DescriptionEn : b.DescriptionRu);
    }
    return symbol->Comment;
}

QString SymbolLine(const TSymbolBasic* symbol) {
    return lineWithAliases(symbol, symbol->Name, symbol->Round(), symbol->Comment, nullptr, nullptr);
}

// The order is check, pick a number, write, build the object, register it, notify. The returned
// pointer belongs to SymbolList.
TSymbol* AddSymbol(const QString& nameIn, QString* error) {
    try {
        const QString name = nameIn.trimmed();
        const QString bad = portfolio::CheckName(name);
        if (!bad.isEmpty()) return fail(error, bad), nullptr;
        const QString upper = name.toUpper();
        if (TSymbolBasic* other = liveNamed(upper, nullptr))
            return fail(error, QCoreApplication::translate("TfrmPortfolio", "Символ %1 уже есть в портфеле.").arg(other->Name)), nullptr;
        // Aliases already taken by a live symbol in tables 1 and 2 are refused
        // as well: the new symbol would never receive those quotes.
        const QString fx = name + QStringLiteral(" A0-FX");
        for (TSynonym* syn : SynonymList) {
            // For EURUSD, table 1 is checked for "EURUSD" and table 2 for "EURUSD A0-FX"; any
            // other table yields an empty alias and is skipped.
            const QString alias = syn->ID == 1 ? name : syn->ID == 2 ? fx : QString();
            if (alias.isEmpty()) continue;
            if (TSymbolBasic* other = syn->FindLiveByUpperName(alias.toUpper()))
                return fail(error, QCoreApplication::translate("TfrmPortfolio", "Синоним %1 таблицы %2 уже занят символом %3.").arg(alias, syn->Name, other->Name)),
                       nullptr;
        }
        // SymbolID holds the last number given out, so a missing key leads to number 1. A deleted
        // symbol keeps its line and number. The range check also catches a damaged counter: a
        // stored -5 would give -4.
        const int id = SymIni().ReadInteger(kMainSection, QStringLiteral("SymbolID"), 0) + 1;
        if (id < 1 || id > TAr::kMaxIndex) return fail(error, QCoreApplication::translate("TfrmPortfolio", "Нет свободного номера символа.")), nullptr;
        // Same field order as lineWithAliases: "4" is the decimals, and the tail holds the pairs
        // for tables 1 and 2.
        const QString line = QStringList{name, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QString(),
                                         QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                         QString(), QStringLiteral("1"), name, QStringLiteral("2"), fx}
                                 .join(QLatin1Char('^'));
        // The line and the counter go into one write. Separately, a failure between them could let
        // the next symbol take the same number and overwrite this line.
        if (!WriteAll({{kSymbolSection, QString::number(id), line}, {kMainSection, QStringLiteral("SymbolID"), QString::number(id)}},
                      error))
            return nullptr;
        auto s = std::make_unique<TSymbol>();
        s->ID = id;
        // Load takes no arguments, so the ID has to be set before it, and it is called once the
        // line is stored.
        s->Load();
        s->CanDelete = 1;
        // The unique_ptr is moved into SymbolList below, so the plain pointer is taken while it
        // still holds the object.
        TSymbol* raw = s.get();
        SymbolByID.Put(id, raw);
        SymbolList.Append(std::move(s));
        // Comes last so that listeners find the symbol in both SymbolByID and SymbolList.
        NotifySymbolAdded(raw);
        return raw;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymAddClick: ") + ExceptionText(e));
        return fail(error, ExceptionText(e)), nullptr;
    }
}

bool DeleteSymbol(TSymbolBasic* symbol, QString* error) {
    try {
        // A null or already deleted symbol is refused with an empty text.
        if (!symbol || symbol->Deleted) return fail(error, QString());
        // The stored line is preferred to a rebuilt one, so whatever it contains survives behind
        // the mark.
        QString line = currentLine(kSymbolSection, symbol->ID);
        if (line.isEmpty()) line = SymbolLine(symbol);
        // Keeps a line that is already marked from getting a second "*".
        if (!line.startsWith(QLatin1Char('*'))) line.prepend(QLatin1Char('*'));
        if (!WriteAll({{kSymbolSection, QString::number(symbol->ID), line}}, error)) return false;
        SetSymbolDeleted(symbol, true);
        // Sent after the symbol has been marked, so receivers do not meet it in its old state.
        Host().QuotesOperations(TQuotesOperation::otSymAfterDel_DelSym, symbol);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymDeleteClick: ") + ExceptionText(e));
        return fail(error, ExceptionText(e));
    }
}

bool SaveSymbol(TSymbolBasic* symbol, const QString& nameIn, int round, const QString& comment, QString* error) {
    try {
        if (!symbol) return fail(error, QString());
        const QString name = nameIn.trimmed();
        QString bad = portfolio::CheckName(name);
        if (bad.isEmpty()) bad = CheckDescription(comment);
        if (!bad.isEmpty()) return fail(error, bad);
        if (round < 0 || round > 8) return fail(error, QCoreApplication::translate("TfrmPortfolio", "Число десятичных знаков должно быть от 0 до 8."));
        const QString upper = name.toUpper();
        // A deleted symbol may share its name with a live one, so the search for duplicates is
        // made for live symbols only.
        if (!symbol->Deleted) {
            if (TSymbolBasic* other = liveNamed(upper, symbol)) return fail(error, QCoreApplication::translate("TfrmPortfolio", "Символ %1 уже есть в портфеле.").arg(other->Name));
        }
        const QString line = lineWithAliases(symbol, name, round, comment, nullptr, nullptr);
        // The mark is put back because lineWithAliases does not write it; without it, editing a
        // deleted symbol would revive it in the file.
        if (!WriteAll({{kSymbolSection, QString::number(symbol->ID), symbol->Deleted ? QStringLiteral("*") + line : line}}, error))
            return false;
        const QString oldUpper = symbol->UpperName;
        // Compared in upper case: changing "Gold" to "GOLD" updates Name but counts as no rename,
        // so there is no reindexing and no notification.
        const bool renamed = oldUpper != upper;
        symbol->Name = name;
        symbol->UpperName = upper;
        symbol->Comment = comment;
        symbol->CategoryID = 0;
        symbol->ExchangeID = 0;
        symbol->SetRound(round);
        // Runs after UpperName has changed and before the notification, so listeners can already
        // look the symbol up by its new name.
        if (renamed) SymbolList.Reindex();
        ++SymbolTablesVersion;
        if (renamed) NotifySymbolRenamed(symbol, oldUpper);
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Symbol.AfterPost: ") + ExceptionText(e));
        return fail(error, ExceptionText(e));
    }
}

TSynonym* AddSynonym(const QString& nameIn, const QString& comment, QString* error) {
    try {
        const QString name = nameIn.trimmed();
        QString bad = portfolio::CheckName(name);
        if (bad.isEmpty()) bad = CheckDescription(comment);
        if (!bad.isEmpty()) return fail(error, bad), nullptr;
        for (TSynonym* syn : SynonymList) {
            if (!syn->Deleted && syn->UpperName == name.toUpper())
                return fail(error, QCoreApplication::translate("TfrmPortfolio", "Таблица синонимов %1 уже есть.").arg(syn->Name)), nullptr;
        }
        // Same scheme as SymbolID: the counter holds the last number used and is written together
        // with the table's line.
        const int id = SymIni().ReadInteger(kMainSection, QStringLiteral("SynonymID"), 0) + 1;
        if (id < 1 || id > TAr::kMaxIndex) return fail(error, QCoreApplication::translate("TfrmPortfolio", "Нет свободного номера таблицы синонимов.")), nullptr;
        if (!WriteAll({{kSynonymSection, QString::number(id), synonymLine(name, comment, 1)},
                       {kMainSection, QStringLiteral("SynonymID"), QString::number(id)}},
                      error))
            return nullptr;
        auto syn = std::make_unique<TSynonym>();
        syn->ID = id;
        syn->Name = name;
        syn->UpperName = name.toUpper();
        // Matches the 1 written to the file above. The comment is not put on the object, which is
        // why renaming reads it back from the stored line.
        syn->CanDelete = 1;
        TSynonym* raw = syn.get();
        SynonymList.Append(std::move(syn));
        ++SymbolTablesVersion;
        return raw;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SynonymAfterPost: ") + ExceptionText(e));
        return fail(error, ExceptionText(e)), nullptr;
    }
}

bool RenameSynonym(TSynonym* table, const QString& nameIn, QString* error) {
    try {
        if (!table) return fail(error, QString());
        const QString name = nameIn.trimmed();
        const QString bad = portfolio::CheckName(name);
        if (!bad.isEmpty()) return fail(error, bad);
        for (TSynonym* syn : SynonymList) {
            if (syn != table && !syn->Deleted && syn->UpperName == name.toUpper())
                return fail(error, QCoreApplication::translate("TfrmPortfolio", "Таблица синонимов %1 уже есть.").arg(syn->Name));
        }
        const QString old = currentLine(kSynonymSection, table->ID);
        // Only the name changes: the comment is carried over from field 2 of the stored line and
        // the deletable flag from the live table.
        return WriteAll({{kSynonymSection, QString::number(table->ID), synonymLine(name, GIP(old, 2), table->CanDelete)}}, error);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Symbol.BeforePost ") + ExceptionText(e));
        return fail(error, ExceptionText(e));
    }
}

bool DeleteSynonym(TSynonym* table, QString* error) {
    try {
        if (!table || table->Deleted || table->CanDelete != 1) return fail(error, QString());
        QString line = currentLine(kSynonymSection, table->ID);
        // The fallback has an empty comment, as the live table supplies none.
        if (line.isEmpty()) line = synonymLine(table->Name, QString(), table->CanDelete);
        if (!line.startsWith(QLatin1Char('*'))) line.prepend(QLatin1Char('*'));
        if (!WriteAll({{kSynonymSection, QString::number(table->ID), line}}, error)) return false;
        // From here on lineWithAliases leaves this table out of every symbol line it builds.
        table->Deleted = true;
        ++SymbolTablesVersion;
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SynonymAfterPost: ") + ExceptionText(e));
        return fail(error, ExceptionText(e));
    }
}

bool SetAlias(TSymbolBasic* symbol, TSynonym* table, const QString& aliasIn, QString* error) {
    try {
        if (!symbol || !table || table->Deleted) return fail(error, QString());
        // The single blank has to be recognised before trimming; trimmed, it would be empty and
        // remove the alias.
        const QString alias = aliasIn == QLatin1String(" ") ? symbol->Name : aliasIn.trimmed();
        // An empty alias skips the checks because CheckName refuses empty text, while here it is a
        // valid request for removal.
        if (!alias.isEmpty()) {
            const QString bad = portfolio::CheckName(alias);
            if (!bad.isEmpty()) return fail(error, bad);
            TSymbolBasic* other = table->FindLiveByUpperName(alias.toUpper());
            // Finding the symbol itself is fine: its alias may be set again or change only in
            // case.
            if (other && other != symbol)
                return fail(error, QCoreApplication::translate("TfrmPortfolio", "Синоним %1 таблицы %2 уже занят символом %3.").arg(alias, table->Name, other->Name));
        }
        // The table still holds the old alias, so the new one is passed in; the table is updated
        // once the write has succeeded.
        QString line = lineWithAliases(symbol, symbol->Name, symbol->Round(), symbol->Comment, table, &alias);
        if (symbol->Deleted) line.prepend(QLatin1Char('*'));
        if (!WriteAll({{kSymbolSection, QString::number(symbol->ID), line}}, error)) return false;
        table->SetAliasOf(symbol, alias);
        // FXName mirrors the alias of this table in upper case and becomes empty when the alias is
        // removed.
        if (table->UpperName == QLatin1String("ZODEZURA")) symbol->FXName = alias.toUpper();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Symbol.BeforePost ") + ExceptionText(e));
        return fail(error, ExceptionText(e));
    }
}

}  // namespace portfolio
