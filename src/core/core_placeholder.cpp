// Keeps the core library non-empty while its first modules are written.
namespace orlato {
void core_placeholder() {}
}
