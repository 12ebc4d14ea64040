// agwpeer: a far station for the built-in TNC's end-to-end tests and benchmark, on a
// software modem's AGW port. It registers its call, takes one incoming connection at a time,
// answers each line with "echo: LINE", and runs YAPP: a transfer the caller starts is
// received into a folder; the line "yapp send" makes it send its file. Commands on standard
// input: "beacon TEXT" (a UI frame to CQ), "disconnect", "quit". Events go to standard
// output, one a line: "connected CALL", "line TEXT", "stored PATH", "sent", "disconnected
// REASON".
//
//   agwpeer PORT CALL [--yapp-send FILE] [--yapp-receive DIR]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "agw/agw_frame.hpp"
#include "tools/tncsim/output_queue.hpp"
#include "tools/tncsim/yapp_peer.hpp"

namespace {

using toblix::agw::AgwFrame;
using toblix::tncsim::OutputQueue;
using toblix::tncsim::YappPeer;
using Clock = std::chrono::steady_clock;

// Largest payload put into one data frame, in bytes.
constexpr std::size_t kPaclen = 128;
constexpr auto kSiRepeat = std::chrono::seconds(3);

struct Options {
  int port = 0;
  std::string call;
  // When empty, the line "yapp send" is echoed like any other.
  std::string sendFile;
  std::string receiveFolder = ".";
};

// One session's state, driven from main's loop on a single thread. Received bytes go through the
// frame reader to Handle and Data, then by mode to LineByte or YappByte. Those only append to
// out_; Flush turns it into frames. The socket is borrowed, not closed here.
class Peer {
 public:
  Peer(int fd, Options options) : fd_(fd), options_(std::move(options)) {}

  void Register() { Put('X'); }
  // Returns false when the connection has ended or failed or the frame stream is broken. One recv
  // may bring part of a frame or several, so the reader keeps the rest for the next call.
  bool FromServer() {
    std::uint8_t buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    reader_.Feed({buffer, static_cast<std::size_t>(n)});
    while (std::optional<AgwFrame> frame = reader_.Take())
      Handle(*frame);
    return !reader_.Broken();
  }
  bool Command(const std::string& line) {
    if (line.rfind("beacon ", 0) == 0) {
      const std::string text = line.substr(7) + "\r";
      // 0xF0 is the AX.25 protocol id for plain text with no layer 3 protocol.
      Put('M', "CQ", {text.begin(), text.end()}, 0xF0);
    } else if (line == "disconnect" && !peer_.empty()) {
      // This only asks for the disconnect; peer_ stays set until the server answers with its own
      // 'd' frame.
      Put('d', peer_);
    } else if (line == "quit") {
      return false;
    }
    return true;
  }
  // Says "SI" again while a send waits for the far end to answer.
  void Tick() {
    if (mode_ == Mode::kSending && !answered_ && Clock::now() - lastSi_ >= kSiRepeat) {
      // A fresh sender starts the transfer from its beginning. That is possible only while no byte
      // has come back, hence the check of answered_.
      yapp_ = MakeSender();
      yapp_.Start(out_);
      lastSi_ = Clock::now();
      Flush();
    }
  }
  // Waking every 200 ms lets Tick notice that a repeat is due; otherwise poll may block until
  // there is input.
  int Timeout() const { return mode_ == Mode::kSending && !answered_ ? 200 : -1; }

 private:
  enum class Mode { kLines, kReceiving, kSending };

  void Handle(const AgwFrame& f) {
    switch (f.kind) {
      case 'C':
        // The far station is whichever end is not our own call.
        peer_ = f.from == options_.call ? f.to : f.from;
        mode_ = Mode::kLines;
        Say("connected " + peer_);
        break;
      case 'd': {
        std::string text(f.data.begin(), f.data.end());
        // The explicit length of 2 keeps the NUL in the set; a plain literal would end before it.
        // With neither character present, find_first_of gives npos and the text stays whole.
        text = text.substr(0, text.find_first_of(std::string("\r\0", 2)));
        Say("disconnected " + text);
        peer_.clear();
        mode_ = Mode::kLines;
        break;
      }
      case 'D':
        if (!peer_.empty()) Data(f.data);
        break;
      default:
        break;
    }
  }

  void Data(const std::vector<std::uint8_t>& data) {
    // The mode is looked up again for every byte, because a line's CR or the end of a transfer can
    // change it in the middle of a frame.
    for (const std::uint8_t b : data) {
      if (mode_ == Mode::kLines) {
        LineByte(b);
      } else {
        YappByte(b);
      }
    }
    Flush();
  }

  void LineByte(std::uint8_t b) {
    // A YAPP transfer begins with SI (ENQ 01) where a line would begin.
    if (line_.empty() && b == 0x05) {
      mode_ = Mode::kReceiving;
      yapp_ = YappPeer::Receiver(options_.receiveFolder);
      yapp_.Start(out_);
      // The receiver must see the whole SI packet, so the ENQ that revealed it is passed on too.
      YappByte(b);
      return;
    }
    if (b != '\r') {
      // Dropping LF makes CR LF count as one line end. A bare CR is still a line and is answered
      // with "echo: ".
      if (b != '\n') line_ += static_cast<char>(b);
      return;
    }
    const std::string line = std::exchange(line_, {});
    Say("line " + line);
    if (line == "yapp send" && !options_.sendFile.empty()) {
      mode_ = Mode::kSending;
      answered_ = false;
      // Setting the time back by a full interval makes the first SI due at once, so Tick sends it
      // in the same pass of the main loop.
      lastSi_ = Clock::now() - kSiRepeat;
      return;
    }
    const std::string answer = "echo: " + line + "\r";
    out_.Append(answer);
  }

  void YappByte(std::uint8_t b) {
    if (mode_ == Mode::kSending) answered_ = true;
    // The receiver's last packet is AT (ACK 04); the sender's transfer ends when AT comes.
    if (mode_ == Mode::kSending && last_ == 0x06 && b == 0x04) Finish("sent");
    last_ = b;
    // A count that grows across the call shows that this byte completed a file.
    const std::size_t stored = yapp_.Stored().size();
    yapp_.Byte(b, out_);
    if (yapp_.Stored().size() > stored) Say("stored " + yapp_.Stored().back());
    // This works only because Flush waits until Data has gone through the frame: the receiver's
    // last packet is still at the end of out_.
    if (mode_ == Mode::kReceiving && out_.Pending().ends_with("\x06\x04")) Finish("received");
  }

  void Finish(const char* what) {
    Say(what);
    mode_ = Mode::kLines;
    last_ = 0;
  }

  YappPeer MakeSender() const {
    std::ifstream file(options_.sendFile, std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Without a '/', find_last_of gives npos, and adding 1 wraps to 0, so the whole string is the
    // name. "/tmp/a.bin" gives "a.bin".
    std::string name = options_.sendFile.substr(options_.sendFile.find_last_of('/') + 1);
    return YappPeer::Sender(name, contents);
  }

  void Flush() {
    // 300 pending bytes leave as frames of 128, 128 and 44. The chunk is a view into the queue, so
    // it is copied into the frame before Consume drops those bytes.
    while (!out_.Empty() && !peer_.empty()) {
      const std::string_view chunk = out_.Pending().substr(0, kPaclen);
      Put('D', peer_, {chunk.begin(), chunk.end()}, 0xF0);
      out_.Consume(chunk.size());
    }
    // With no station connected the bytes are discarded, so they cannot reach the next caller.
    out_.Clear();
  }

  void Put(char kind, std::string to = {}, std::vector<std::uint8_t> data = {},
           std::uint8_t pid = 0) {
    std::vector<std::uint8_t> bytes;
    toblix::agw::AppendAgwFrame({0, kind, pid, options_.call, std::move(to), std::move(data)},
                                bytes);
    std::size_t at = 0;
    while (at < bytes.size()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
      // connection into an error return, where SIGPIPE would end the process.
      const ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  static void Say(const std::string& event) {
    std::printf("%s\n", event.c_str());
    // Standard output to a pipe is normally buffered in blocks; without the flush a program
    // waiting for an event would not see it in time.
    std::fflush(stdout);
  }

  int fd_;
  Options options_;
  toblix::agw::AgwFrameReader reader_;
  std::string peer_;
  Mode mode_ = Mode::kLines;
  std::string line_;
  YappPeer yapp_;
  OutputQueue out_;
  bool answered_ = false;
  std::uint8_t last_ = 0;
  Clock::time_point lastSi_;
};

// Connects to the local machine only. Returns -1 on failure, with errno left for main's perror.
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  const int on = 1;
  // Switches off Nagle's delay, so small frames leave at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: agwpeer PORT CALL [--yapp-send FILE] [--yapp-receive DIR]\n");
    return 2;
  }
  Options options;
  options.port = std::atoi(argv[1]);
  options.call = argv[2];
  // Options come in pairs of name and value. A last name without a value is ignored, and an
  // unknown name is skipped together with its value.
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--yapp-send") options.sendFile = argv[i + 1];
    if (option == "--yapp-receive") options.receiveFolder = argv[i + 1];
  }
  const int fd = ConnectTo(options.port);
  if (fd < 0) {
    std::perror("agwpeer: connect");
    return 1;
  }
  Peer peer(fd, options);
  peer.Register();
  std::string input;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    poll(fds, 2, peer.Timeout());
    // Any event counts, not just POLLIN, so a hang-up also reaches recv and ends the program.
    if (fds[0].revents != 0 && !peer.FromServer()) return 0;
    if (fds[1].revents != 0) {
      char buffer[512];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;
      input.append(buffer, static_cast<std::size_t>(n));
      // One read can hold several commands or half of one; what follows the last newline stays in
      // input for the next read.
      for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
        const std::string line = input.substr(0, end);
        input.erase(0, end + 1);
        if (!peer.Command(line)) return 0;
      }
    }
    // Runs after every wake-up, not only on a timeout, and comes after FromServer so that a send
    // just asked for starts without waiting.
    peer.Tick();
  }
}
