// The SHA-256 against the standard's test vectors: the empty string, one
// block, a message whose padding needs a second block, and a million bytes;
// whole, and fed in pieces that straddle the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/probe/sha256.h"

namespace {

std::string Hash(const std::string &text) { return Sha256Hex(std::vector<char>(text.begin(), text.end())); }

TEST(Sha256, StandardVectors) {
    struct Case {
        std::string text;
        const char *digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Hash(c.text), c.digest) << c.text.size() << " bytes";
        for (size_t piece : {1, 7, 63, 65}) {
            SHA256_STATE state;
            char hex[SHA256_HEX_SIZE];
            Sha256Init(&state);
            for (size_t at = 0; at < c.text.size(); at += piece)
                Sha256Update(&state, c.text.data() + at, (unsigned long)std::min(piece, c.text.size() - at));
            Sha256FinishHex(&state, hex);
            EXPECT_EQ(std::string(hex), c.digest) << c.text.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
