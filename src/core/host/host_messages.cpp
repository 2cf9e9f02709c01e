#include "core/host/host_messages.h"

#include <algorithm>

namespace orlato {
namespace {

std::uint32_t bit_of(HostMessage message) {
    return std::uint32_t{1} << (static_cast<unsigned>(message) % 32);
}

}  // namespace

bool is_coalesced(HostMessage message) {
    return std::find(k_coalesced_messages.begin(), k_coalesced_messages.end(), message) !=
           k_coalesced_messages.end();
}

void PendingMessages::mark(HostMessage message) {
    m_mask.fetch_or(bit_of(message), std::memory_order_acq_rel);
}

std::vector<HostMessage> PendingMessages::take() {
    const std::uint32_t mask = m_mask.exchange(0, std::memory_order_acq_rel);
    std::vector<HostMessage> messages;
    for (HostMessage message : k_coalesced_messages)
        if ((mask & bit_of(message)) != 0) messages.push_back(message);
    for (unsigned number = 0; number < 32; ++number) {
        const auto message = static_cast<HostMessage>(number);
        if ((mask & bit_of(message)) != 0 && !is_coalesced(message)) messages.push_back(message);
    }
    return messages;
}

}  // namespace orlato
