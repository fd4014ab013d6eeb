#pragma once
// The program's exception: a text meant for the log, with the prefix of the
// operation that raised it.

#include <QString>
#include <exception>
#include <string>

class EError : public std::exception {
public:
    explicit EError(QString message) : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// Text of any caught exception, for "<prefix>: <message>" log lines.
inline QString ExceptionText(const std::exception& e) {
    if (auto* own = dynamic_cast<const EError*>(&e)) return own->Message();
    return QString::fromUtf8(e.what());
}
