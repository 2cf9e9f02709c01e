#pragma once
// One client of the control pipe: reads its lines, answers its mistakes,
// hands its requests to the host, and writes its greeting, replies and the
// broadcast events one at a time, in the order they arrived.
//
// Threads: everything runs on the serving thread, except queue_reply(),
// which any thread may call (the host's errors arrive that way).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/pipe/pipe_hub.h"
#include "core/pipe/pipe_lines.h"
#include "platform/local_pipe.h"

namespace orlato {

class PipeConnection : public PipePeer, public std::enable_shared_from_this<PipeConnection> {
public:
    static constexpr std::size_t k_reply_capacity = 16;

    PipeConnection(std::shared_ptr<PipeHub> hub, std::shared_ptr<PipeLink> link,
                   std::function<void()> notify_host);

    // Joins the clients list and sends the greeting, or, when 16 programs are
    // connected already, says so and closes.
    void open();
    // A line for this client only; dropped when 16 are waiting already.
    // Any thread; pump() writes it.
    bool queue_reply(std::string line);
    // Starts writing the next waiting message unless one is in flight.
    void pump();

    // Nothing when the connection was turned away.
    std::optional<std::uint64_t> client() const { return m_client; }
    // What the splitter holds of an unfinished line.
    std::size_t held_bytes() const { return m_lines.held(); }

    void received(std::string_view bytes) override;
    void written() override;
    void ended() override;

private:
    enum class Phase : std::uint8_t { New, Open, Refused, Ended };

    void handle(const PipeLine& line);
    void answer(const PipeErrorEvent& error);
    void start_write(std::string line);

    std::shared_ptr<PipeHub> m_hub;
    std::shared_ptr<PipeLink> m_link;
    std::function<void()> m_notify_host;
    std::optional<std::uint64_t> m_client;
    Phase m_phase = Phase::New;
    bool m_writing = false;
    std::uint64_t m_ring_position = 0;
    PipeLineSplitter m_lines;
    PipeLineSplitter::Sink m_sink;

    std::mutex m_replies_mutex;
    std::deque<PipeMessage> m_replies;
};

}  // namespace orlato
