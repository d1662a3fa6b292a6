/*
 * Builds each exception's message from the Messages table, putting the file or resource name into
 * its "%s" slot. The base keeps the wide message and a UTF-8 copy of it for what().
 */
#include "classlib/core/Exceptions.h"

#include "classlib/core/Messages.h"
#include "classlib/text/Unicode.h"

// FMessage is declared before FWhat, so it is filled first, and ToUtf8 reads the moved-in member
// rather than the emptied parameter.
Exception::Exception(std::wstring Msg) : FMessage(std::move(Msg)), FWhat(ToUtf8(FMessage)) {}

EReadError::EReadError() : EStreamError(Messages::SReadError) {}
EWriteError::EWriteError() : EStreamError(Messages::SWriteError) {}
// The name and cause are kept apart from the message, for callers that react to them.
EFCreateError::EFCreateError(const std::wstring& FileName, std::uint32_t Cause)
    : EStreamError(Format(Messages::SFCreateError, FileName)), FFileName(FileName), FCause(Cause) {}
EFOpenError::EFOpenError(const std::wstring& FileName)
    : EStreamError(Format(Messages::SFOpenError, FileName)) {}
EResNotFound::EResNotFound(const std::wstring& ResName)
    : Exception(Format(Messages::SResNotFound, ResName)) {}
EOutOfMemory::EOutOfMemory() : Exception(Messages::SOutOfMemory) {}
