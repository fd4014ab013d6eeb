#pragma once
// The bars the kill -9 child stores: bar i of symbol s is stamped i + 1
// minutes after the first day's midnight and has prices derived from s and i.

#include "core/mn_Const.h"
#include "core/mn_Time.h"

#include <memory>

constexpr int kKillChildSymbols = 3;

struct KillBar {
    float O, H, L, C;
};

inline KillBar KillChildBar(int s, long long i) {
    const float p = 1.0f + float((s * 7919 + i * 31) % 1000) / 1000.0f;
    return KillBar{p, p + 0.01f, p - 0.01f, p + 0.005f};
}

inline double KillChildTime(long long i) { return EncodeDate(2020, 1, 6) + double(i + 1) / 1440.0; }

inline void AddKillChildSymbols() {
    const char* names[kKillChildSymbols] = {"EURUSD", "GBPUSD", "USDJPY"};
    for (int s = 1; s <= kKillChildSymbols; ++s) {
        auto sym = std::make_unique<TSymbol>();
        sym->ID = s;
        sym->Name = QString::fromLatin1(names[s - 1]);
        sym->UpperName = sym->Name;
        sym->FXName = sym->Name;
        TSymbol* raw = sym.get();
        SymbolList.Append(std::move(sym));
        SymbolByID.Put(s, raw);
    }
}
