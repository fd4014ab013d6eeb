// The Texter's settings window: every setting finds its control, Apply
// writes them back, and the symbol switches reach the service and the INI.

#include "sources/forms/sr_MtTextForm.h"
#include "support_texter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

// Checks the Texter's settings in two steps: the window fills from the service and Apply carries
// the edits back to it and to the INI, and a service created over the older folder and file keys
// ends up with one joined path.
TEST_F(TexterTest, WindowBindsEverySettingAndStoresTheSymbolSwitches) {
    TSrMtText* t = Make<TSrMtText>();
    TfrmMTText f(t);
    EXPECT_TRUE(f.BindControls().isEmpty());
    f.FillSymbols();
    int live = 0;
    // Deleted symbols stay in SymbolList but get no row in the window, so they are left out of the
    // expected count.
    for (TSymbol* s : SymbolList) live += s->Deleted ? 0 : 1;
    ASSERT_EQ(f.lstSymbols->count(), live);
    EXPECT_EQ(f.edSrcFile->text(), QStringLiteral("quote.txt"));
    EXPECT_TRUE(f.chSkipCross->isChecked());
    const int id = f.lstSymbols->item(0)->data(Qt::UserRole).toInt();
    f.lstSymbols->item(0)->setCheckState(Qt::Unchecked);
    f.edLPref->setText(QStringLiteral("x."));
    f.chSkipCross->setChecked(false);
    f.ApplyClick();
    EXPECT_FALSE(t->SymbolEnabled(id));
    EXPECT_FALSE(MainIni().ReadBool(t->Sini, QStringLiteral("Symbol") + QString::number(id), true));
    EXPECT_EQ(t->LPref, QStringLiteral("x."));
    EXPECT_FALSE(t->SkipCross);
    EXPECT_EQ(MainIni().ReadString(t->Sini, QStringLiteral("LPref"), QString()), QStringLiteral("x."));
}

TEST_F(TexterTest, OldFolderAndFileKeysAreJoinedOnce) {
    // Each GetID call uses up a number, so the service made below gets the one after this: if 7
    // comes back here, its section is Service_8.
    const int id = GetID(QStringLiteral("ServiceID")) + 1;
    const QString sec = QStringLiteral("Service_") + QString::number(id);
    MainIni().WriteString(sec, QStringLiteral("Temp"), QStringLiteral("C:\\MT\\experts\\files"));
    MainIni().WriteString(sec, QStringLiteral("TempFile"), QStringLiteral("q.txt"));
    TSrMtText* t = Make<TSrMtText>();
    ASSERT_EQ(t->Sini, sec);
    EXPECT_EQ(t->SrcFile, QStringLiteral("C:\\MT\\experts\\files\\q.txt"));
    // With x as the default, the check passes only if the key is still there and empty.
    EXPECT_TRUE(MainIni().ReadString(sec, QStringLiteral("Temp"), QStringLiteral("x")).isEmpty());
    EXPECT_EQ(MainIni().ReadString(sec, QStringLiteral("SrcFile"), QString()), t->SrcFile);
}

}  // namespace
