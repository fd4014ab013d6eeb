// The reader of the history server's "today/last.txt": whatever the body, a
// name it accepts is a plain base name that decodes to a day and a part, and
// the paths built from it stay below "today/".

#include "fuzz_common.h"
#include "sources/sr_HistNames.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    QString name;
    if (!ParseLastTxt(body, name)) return 0;
    FUZZ_CHECK(name.size() >= 6 && name.size() <= kHistNameMaxBytes);
    FUZZ_CHECK(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('.')) && !name.contains(QLatin1Char('\\')));
    RHistFilePart p;
    FUZZ_CHECK(DecodeHistBaseName(name, p));
    FUZZ_CHECK(p.Part == 1 || p.Part == 2 || p.Part == 4 || p.Part == 8);
    FUZZ_CHECK(p.EndTime >= p.DayNumber && p.EndTime <= p.DayNumber + 1);
    const QString file = TodayFileName(name, hkText);
    FUZZ_CHECK(file.startsWith(QLatin1String("today/")) && file.count(QLatin1Char('/')) == 1);
    return 0;
}
