#pragma once
// The symbol table of the history benchmarks: symbols SYM1..SYMn with ids
// 1..n, optionally rounded to a number of decimals.

#include "core/mn_Const.h"

#include <memory>

inline void AddBenchSymbols(int count, int decimals = -1) {
    ResetSymbolTables();
    for (int s = 1; s <= count; ++s) {
        auto sym = std::make_unique<TSymbol>();
        sym->ID = s;
        sym->Name = QStringLiteral("SYM%1").arg(s);
        sym->UpperName = sym->Name;
        sym->FXName = sym->Name;
        if (decimals >= 0) sym->SetRound(decimals);
        TSymbol* raw = sym.get();
        SymbolList.Append(std::move(sym));
        SymbolByID.Put(s, raw);
    }
}
