#pragma once
// Edits of the symbol dictionary while everything runs: symbols (name,
// decimals, description), alias tables and each symbol's aliases.
//
// Every edit is checked first, then written to the symbol file in one
// replacement of the file, and only then applied to the live tables
// (SymbolList, SymbolByID, SynonymList), so running services see it at once
// and a failed write leaves both the file and the tables as they were.
// Failures come back as a translated message that says why.

#include "core/mn_Const.h"

#include <QString>

namespace portfolio {

// Why a symbol name, table name or alias cannot be stored; empty when it can.
// The symbol file's reader must read back whatever is stored: no "^", "=",
// "[", "]", CR or LF, no leading "*" or ";", nothing empty, at most 32
// characters.
QString CheckName(const QString& name);
// Descriptions: no "^", CR or LF, at most 80 characters.
QString CheckDescription(const QString& text);

// The description shown for a symbol: the catalogue's description in the
// interface language for a catalogue symbol, its own comment otherwise.
QString ShownComment(const TSymbolBasic* symbol);

// The symbol's line of the symbol file, built from the live objects: name,
// "0", "0", "1", comment, decimals, "0", "0", "0", "", then the pairs of
// table id and alias for every live table in which the symbol has one.
QString SymbolLine(const TSymbolBasic* symbol);

// Adds a symbol: its own name as alias in table 1 and the name with " A0-FX"
// in table 2, 4 decimals. A name in use by a live symbol is refused; the name
// of a deleted symbol may be used again (its history is found by name).
TSymbol* AddSymbol(const QString& name, QString* error);
// Marks the symbol deleted: "*" in front of its line; it stays in the tables.
bool DeleteSymbol(TSymbolBasic* symbol, QString* error);
// Changes name, decimals and description of a symbol.
bool SaveSymbol(TSymbolBasic* symbol, const QString& name, int round, const QString& comment, QString* error);

// Adds an alias table (it may be deleted later).
TSynonym* AddSynonym(const QString& name, const QString& comment, QString* error);
// Renames a table in the file; the live table keeps its name until the next
// start (services look tables up by name).
bool RenameSynonym(TSynonym* table, const QString& name, QString* error);
// Marks a table deleted ("*" in front of its line). Tables that may not be
// deleted (ZODEZURA and SIGNAL) are kept: returns false with an empty error.
bool DeleteSynonym(TSynonym* table, QString* error);
// Sets the symbol's alias in a table: a single blank stands for the symbol's
// own name, an empty text removes the alias. An alias used by another live
// symbol of the same table is refused, naming that symbol.
bool SetAlias(TSymbolBasic* symbol, TSynonym* table, const QString& alias, QString* error);

}  // namespace portfolio
