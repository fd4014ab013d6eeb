// The chart template reader on hostile input: any bytes. A refused document
// leaves the look untouched and says why; an accepted one writes back to a
// document that reads as the same look (the writer and reader agree).

#include "fuzz_common.h"
#include "windows/fl_ChartTemplate.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(kTemplateMaxBytes)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TChartLook look = FlyChartCustomLook();
    const TChartLook before = look;
    QString error;
    if (!ChartTemplateFromJson(bytes, look, error)) {
        FUZZ_CHECK(look == before);
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const QByteArray again = ChartTemplateToJson(look);
    TChartLook back;
    FUZZ_CHECK(ChartTemplateFromJson(again, back, error));
    FUZZ_CHECK(back == look);
    FUZZ_CHECK(ChartTemplateToJson(back) == again);
    return 0;
}
