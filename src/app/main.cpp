// Placeholder entry until the command line lands.
#include <cstdio>

int main() {
    std::fputs("orlato 0.6.5\n", stderr);
    return 1;
}
