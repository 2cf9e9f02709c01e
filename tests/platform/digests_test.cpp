// The digests and signature checks, run against the library of the system
// being built: the published SHA-256 examples of FIPS 180 and the Ed25519
// test vectors of RFC 8032, plus the ways a signature must fail.

#include "platform/digests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace orlato {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

std::string bytes_of(std::string_view hex) {
    auto bytes = from_hex(hex);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Sha256, GivesThePublishedDigestsWholeAndInPieces) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        EXPECT_EQ(hex_lower(sha256(c.message)), c.digest);
        // Pieces of 7 bytes never line up with the 64-byte blocks, so a
        // block carried wrongly between updates shows.
        auto stream = Sha256::start();
        ASSERT_TRUE(stream) << stream.error().text;
        for (std::size_t at = 0; at < c.message.size(); at += 7) {
            stream->update(std::string_view(c.message).substr(at, 7));
        }
        EXPECT_EQ(hex_lower(stream->finish()), c.digest);
    }
}

const char k_test_1024_message[] =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1"
    "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
    "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a"
    "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
    "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
    "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
    "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
    "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
    "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089b"
    "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
    "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
    "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
    "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
    "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
    "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
    "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
    "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac09"
    "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
    "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f161"
    "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
    "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
    "c60c905c15fc910840b94c00a0b9d0";

struct SignatureCase {
    const char* name;
    const char* public_key;
    std::string message;
    const char* signature;
};

const SignatureCase k_rfc_vectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", bytes_of("72"),
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", bytes_of("af82"),
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"TEST 1024", "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", bytes_of(k_test_1024_message),
     "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03"},
};

TEST(Ed25519, AcceptsThePublishedSignatures) {
    ASSERT_EQ(k_rfc_vectors[3].message.size(), 1023u);
    for (const SignatureCase& c : k_rfc_vectors) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(ed25519_verify(from_hex(c.public_key), from_hex(c.signature), c.message));
    }
}

TEST(Ed25519, RefusesWhatWasChangedOrIsMalformed) {
    const SignatureCase& good = k_rfc_vectors[2];
    auto key = from_hex(good.public_key);
    auto signature = from_hex(good.signature);
    auto flipped = [](std::vector<std::uint8_t> bytes, std::size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> key;
        std::vector<std::uint8_t> signature;
        std::string message;
    };
    const Case cases[] = {
        {"a bit flipped in R", key, flipped(signature, 0), good.message},
        {"a bit flipped in S", key, flipped(signature, 40), good.message},
        {"a bit flipped in the message", key, signature, std::string(good.message).replace(1, 1, "\x83")},
        {"another signer's key", from_hex(k_rfc_vectors[1].public_key), signature, good.message},
        {"a key of 31 bytes", std::vector<std::uint8_t>(key.begin(), key.end() - 1), signature, good.message},
        {"a signature of 63 bytes", key, std::vector<std::uint8_t>(signature.begin(), signature.end() - 1),
         good.message},
        {"an empty signature", key, {}, good.message},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ed25519_verify(c.key, c.signature, c.message)) << c.what;
    }
}

}  // namespace
}  // namespace orlato
