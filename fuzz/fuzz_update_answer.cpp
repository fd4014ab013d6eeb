// The reader of the update server's answer: whatever the body, the fields
// read from it are checked in their order, a version that passes the checks
// always converts to a number (it never takes the failure path), and the
// description has at most 100 lines.

#include "fuzz_common.h"
#include "support/mn_UpdateCheck.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(kUpdateMaxBytes)) return 0;
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QMap<QString, QString> fields = ParseUpdateText(body);
    const QString version = fields.value(QStringLiteral("version"));
    const QString invalid = ValidateUpdateFields(version, fields.value(QStringLiteral("filename")), fields.value(QStringLiteral("filesize")));
    if (invalid.isEmpty()) {
        FUZZ_CHECK(version.size() >= 12 && version.size() <= 16);
        const uint64_t v = UpdateVersionValue(version);
        (void)v;
    } else {
        try {
            (void)UpdateVersionValue(version);
        } catch (const std::exception&) {
        }
    }
    for (bool english : {false, true}) FUZZ_CHECK(UpdateDescription(fields, english).size() <= 100);
    return 0;
}
