// The counts that the reader's two drivers (through the byte-level modules and through the
// automation objects) gather, and their summary lines in the format of the other tools of the
// benchmark.
#pragma once

#include <cstdio>

namespace bench {

// The large task: parts listed (the message itself counts, as GMime counts it), attachments
// written, their bytes, and failures.
struct LargeCounts {
    int parts = 1, written = 0, failed = 0;
    long long bytes = 0;
};

// The small task, over a list of messages.
struct SmallCounts {
    long messages = 0, failed = 0, attachments = 0;
    long long subject_bytes = 0, body_bytes = 0, name_bytes = 0;
};

// Prints the summary line; the exit status of the driver: 1 when anything failed.
inline int PrintSummary(const LargeCounts& c) {
    std::printf("orvela large: parts=%d attachments=%d bytes=%lld failed=%d\n", c.parts, c.written,
                c.bytes, c.failed);
    return c.failed ? 1 : 0;
}

inline int PrintSummary(const SmallCounts& c) {
    std::printf(
        "orvela small: messages=%ld failed=%ld subject_bytes=%lld body_bytes=%lld "
        "attachments=%ld name_bytes=%lld\n",
        c.messages, c.failed, c.subject_bytes, c.body_bytes, c.attachments, c.name_bytes);
    return c.failed ? 1 : 0;
}

}  // namespace bench
