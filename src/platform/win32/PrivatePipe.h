#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <windows.h>

#include "platform/win32/OwnedHandle.h"

namespace halvora::platform::win32 {

/// The string form of the SID of this process's user ("S-1-5-21-...").
std::expected<std::wstring, std::string> currentUserSid();

/// The private pipe of a channel: "\\.\pipe\<channel name>-<the user's SID>", so that each user's
/// instance has a pipe of its own and one user's pipe never answers another's launch.
std::expected<std::wstring, std::string> privatePipeName(std::string_view channelName);

/// Makes one instance of the pipe, for overlapped use. Only this user may open it (its DACL names the
/// user alone), remote clients are refused (PIPE_REJECT_REMOTE_CLIENTS), and the first instance is
/// made with FILE_FLAG_FIRST_PIPE_INSTANCE: it fails when another process made the pipe first.
/// @return the pipe's server end, or the system error text.
std::expected<OwnedHandle, std::string> createPipeInstance(const std::wstring& name, bool first);

/// Waits for a client of a pipe instance, until it connects or stop is signalled.
/// @return whether a client connected.
bool waitForPipeClient(HANDLE pipe, HANDLE stop);

/// Whether the process at the other end of a pipe runs as this process's user: the client, seen
/// from the server end, or the server, seen from the client end.
bool pipeClientIsThisUser(HANDLE pipe);
bool pipeServerIsThisUser(HANDLE pipe);

/// Why a request got no reply; as platform::ChannelFailure.
enum class PipeFailure { NotListening, Closed, NoReply, Stranger };

struct PipeError {
    PipeFailure failure;
    std::string text;
};

/// Opens the pipe, checks that its server runs as this user, sends a message with its line end and
/// reads the reply up to its line end, all within wait.
/// @return the reply without its line end.
std::expected<std::string, PipeError> sendOnPipe(const std::wstring& name, std::string_view framedMessage,
                                                 std::chrono::milliseconds wait, std::size_t maxReplyBytes);

} // namespace halvora::platform::win32
