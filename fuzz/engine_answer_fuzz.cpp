// The answers of the engine servers (whisper-server's json and verbose_json,
// llama-server's chat completion), read the way the local recognizer reads
// them: the answer into a reply, then the reply's text, with and without the
// stricter filter for doubtful chunks. The servers are programs of others and
// may answer anything. (llama-server's answers are read whole; the program
// reads no streamed lines today.)

#include <fuzzer/FuzzedDataProvider.h>

#include "core/stt/local/engine_exchange.h"
#include "core/stt/local/phantoms.h"
#include "fuzz_support.h"

using namespace orlato;

namespace {

void read_reply(const Result<nlohmann::json>& reply) {
    if (!reply) {
        fuzz::require(reply.error().text.starts_with("the local engine failed: "), "a failure names the engine");
        return;
    }
    (void)reply_text(*reply, false);
    (void)reply_text(*reply, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Mostly a success, as most answers are; any status now and then.
    const int status = input.ConsumeBool() ? 200 : input.ConsumeIntegralInRange(0, 65535);
    const std::string body = input.ConsumeRemainingBytesAsString();
    read_reply(read_whisper_answer(status, body));
    read_reply(read_llama_answer(status, body));
    return 0;
}
