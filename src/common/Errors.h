#pragma once

#include <QString>

#include <stdexcept>

namespace qv {

// The program's own errors. what() is the UTF-8 form of the message, which is
// what the error box shows.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString &message() const noexcept { return message_; }

private:
    QString message_;
};

// A value that cannot be read as the type asked for: a NULL output read as
// text or a number, text that is not a number, a date in another format.
class ConversionError : public Error {
public:
    using Error::Error;
};

}  // namespace qv
