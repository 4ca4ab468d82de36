/*
 * Runs the PDF helper as a child process and turns its output into a preview, a problem text or an
 * error. The document goes in through one pipe and the answer comes back through another, both
 * served by a single poll loop that also checks memory and time on each turn. Once the output
 * ends, the child is reaped and its exit status and the answer's first byte decide the result.
 */
#include "internal/services/documents/pdf_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "internal/base/fd.h"

extern char** environ;

namespace cubbyhold::services::documents {

namespace {

using base::MakeError;
using base::Result;

// The child's resident memory, from /proc; 0 when it cannot be read.
std::uint64_t Resident(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  // A reading of 0 passes the memory check, so a child whose figures cannot be read is still held
  // by the deadline.
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Ends the child (when still running) and collects it; its wait status.
int Reap(pid_t pid, bool kill) {
  if (kill) ::kill(pid, SIGKILL);
  int status = 0;
  // A signal may interrupt the wait; without the retry the child would stay uncollected and status
  // would remain 0, which reads as success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string Mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::string HelperBesideExecutable() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "cubbyhold-pdf-preview";
  return (self.parent_path() / "cubbyhold-pdf-preview").string();
}

Result<codec::PdfPreview> RenderPdfPreviewInChild(std::string_view pdf, const ChildLimits& limits) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return MakeError(std::string("pipe: ") + std::strerror(errno));
  base::Fd in_read(in[0]), in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return MakeError(std::string("pipe: ") + std::strerror(errno));
  base::Fd out_read(out[0]), out_write(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(limits.helper.c_str()), nullptr};
  const int spawned = ::posix_spawn(&pid, limits.helper.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    return MakeError("document: the PDF preview helper " + limits.helper +
                     " cannot be started: " + std::strerror(spawned));
  }
  // The parent must drop its copies of the child's ends: while it held out_write, the read below
  // would not see the end of the output.
  in_read = base::Fd();
  out_write = base::Fd();
  ::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  std::string answer;
  std::string_view left = pdf;
  if (left.empty()) in_write = base::Fd();
  for (;;) {
    if (Resident(pid) > limits.memory) {
      Reap(pid, true);
      return base::Error{"document: the first page of the PDF cannot be rendered within " +
                             Mebibytes(limits.memory) + " of memory",
                         base::ErrorKind::kLimit,
                         {}};
    }
    if (std::chrono::steady_clock::now() > deadline) {
      Reap(pid, true);
      return base::Error{"document: the first page of the PDF cannot be rendered within " +
                             std::to_string(limits.time.count() / 1000) + " s",
                         base::ErrorKind::kLimit,
                         {}};
    }
    // revents start at 0, so after an interrupted poll neither branch below runs and the limits
    // are checked again.
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {in_write.get(), POLLOUT, 0}};
    // The 50 ms cap brings the loop back to the limit checks even when the child is silent.
    const int ready = ::poll(fds, in_write.get() >= 0 ? 2 : 1, 50);
    if (ready < 0 && errno != EINTR) {
      Reap(pid, true);
      return MakeError(std::string("poll: ") + std::strerror(errno));
    }
    if (in_write.get() >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // The pipe is non-blocking, so a write may take only part of the document and left keeps the
      // rest; a blocking one could stall here, past the deadline.
      const ssize_t n = ::write(in_write.get(), left.data(), left.size());
      if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
      // Closing the pipe tells the child its input is complete. A failed write ends only the
      // sending, as the child may still have an answer to give.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || left.empty()) in_write = base::Fd();
    }
    // POLLHUP counts as well, since a closed pipe with nothing left may report only that; the read
    // then returns 0 and ends the loop.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char block[65536];
      const ssize_t n = ::read(out_read.get(), block, sizeof block);
      if (n > 0) {
        answer.append(block, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR && errno != EAGAIN) {
        break;
      }
    }
  }
  const int status = Reap(pid, false);
  // The test for an empty answer also makes front() below valid.
  const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !answer.empty();
  // A child that crashed or gave up read a PDF that is damaged.
  if (!finished) return codec::PdfPreview{{}, "the PDF is damaged: it has no preview"};
  // The first byte names the outcome: after P comes the preview's data, after L the text of a
  // kLimit error, and E stands alone.
  switch (answer.front()) {
    case 'P':
      return codec::PdfPreview{answer.substr(1), std::nullopt};
    case 'E':
      return codec::PdfPreview{{}, "the PDF is encrypted: it has no preview"};
    case 'L':
      return base::Error{answer.substr(1), base::ErrorKind::kLimit, {}};
    default:
      return codec::PdfPreview{{}, "the PDF is damaged: it has no preview"};
  }
}

}  // namespace cubbyhold::services::documents
