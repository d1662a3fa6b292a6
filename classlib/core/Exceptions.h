// Exception, the root of the class library's exceptions, and the family the program meets:
// stream, file, resource, registry and allocation failures. Messages are wide text, so that a
// message naming a path shows that path whatever characters it holds.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Also a std::exception, so that anything that reports those (a test runner) shows the message,
// there in UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(std::wstring Msg);
    virtual ~Exception() = default;
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;

    const std::wstring& Message() const { return FMessage; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    std::wstring FMessage;
    std::string FWhat;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    EReadError();
    explicit EReadError(std::wstring Msg) : EStreamError(std::move(Msg)) {}
};
class EWriteError : public EStreamError {
public:
    EWriteError();
};
class EFCreateError : public EStreamError {
public:
    // FileName is the full path as the program formed it. Cause is the Windows error code that
    // made it fail, where that tells the user what to do: 32 (ERROR_SHARING_VIOLATION) when
    // another program held it past the waits, 5 (ERROR_ACCESS_DENIED) when Windows refused this
    // user; 0 when not known.
    explicit EFCreateError(const std::wstring& FileName, std::uint32_t Cause = 0);

    const std::wstring& FileName() const { return FFileName; }
    std::uint32_t Cause() const { return FCause; }

private:
    std::wstring FFileName;
    std::uint32_t FCause;
};
class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::wstring& FileName);
};
class EResNotFound : public Exception {
public:
    explicit EResNotFound(const std::wstring& ResName);
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};
class ERegistryException : public Exception {
    using Exception::Exception;
};
