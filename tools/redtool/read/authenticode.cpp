#include "redtool/read/authenticode.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>

#include "format/byte_order.h"

namespace {

constexpr uint32_t kEntryHeadBytes = 8;
constexpr uint16_t kEntryTypePkcs7 = 2;  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
// Bounds the work on a table of tiny entries: 16 MiB could hold over two million bare 8-byte
// heads.
constexpr unsigned kMostEntries = 64;
constexpr unsigned kMostSignatures = 64;
constexpr unsigned kMostDepth = 4;  // signers nest one level; more is a made-up file

const char kIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";   // SpcIndirectDataContent
const char kPeImageDataOid[] = "1.3.6.1.4.1.311.2.1.15";   // SpcPeImageData
const char kNestedSignatureOid[] = "1.3.6.1.4.1.311.2.4.1";  // SpcNestedSignature

// The free function is a template argument, so the deleter carries no state, and the OpenSSL
// objects are released on every early return.
template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;
using DigestInfoPtr = std::unique_ptr<X509_SIG, Freer<X509_SIG, X509_SIG_free>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

std::string ObjectText(const ASN1_OBJECT* object) {
  char text[128] = {};
  // The last argument asks for the dotted number even where OpenSSL knows a name, so the text can
  // be compared with the OID constants above.
  OBJ_obj2txt(text, sizeof text, object, 1);
  return text;
}

bool IsObject(const ASN1_OBJECT* object, const char* oid) {
  return object != nullptr && ObjectText(object) == oid;
}

// The next DER element in [*p, end): its content in [*p, *p + *length), with
// *p moved past its tag and length. False for a malformed element, one of
// indefinite length, or one that is not a constructed element of the tag.
bool EnterElement(const unsigned char** p, const unsigned char* end, int expectedTag,
                  long* length) {
  // ASN1_get_object reports an error in bit 0x80 and an indefinite length in bit 0x01. For the
  // bytes 30 05 it moves *p by two and sets *length to 5.
  int tag = 0, klass = 0;
  const int info = ASN1_get_object(p, length, &tag, &klass, end - *p);
  return (info & 0x80) == 0 && (info & 0x01) == 0 && (info & V_ASN1_CONSTRUCTED) != 0 &&
         klass == V_ASN1_UNIVERSAL && tag == expectedTag && *length <= end - *p;
}

// The digest algorithm and image digest of an SpcIndirectDataContent (DER
// at der, of size bytes), and the bytes its signer's digest covers: the
// content of its outer SEQUENCE, without the tag and length.
void ReadIndirectData(const unsigned char* der, long size, Signature* s,
                      std::vector<uint8_t>* signedContent) {
  const unsigned char* p = der;
  const unsigned char* end = der + size;
  long length = 0;
  if (!EnterElement(&p, end, V_ASN1_SEQUENCE, &length)) {
    s->fault = "its signed content is malformed";
    return;
  }
  // Taken before parsing moves p on. The end then shrinks to this SEQUENCE, so bytes after it are
  // neither parsed nor hashed.
  signedContent->assign(p, p + length);
  end = p + length;
  // SpcAttributeTypeAndOptionalValue: what is signed, and how it is named.
  long attributeLength = 0;
  if (!EnterElement(&p, end, V_ASN1_SEQUENCE, &attributeLength)) {
    s->fault = "its signed content is malformed";
    return;
  }
  const unsigned char* attributeEnd = p + attributeLength;
  ObjectPtr type(d2i_ASN1_OBJECT(nullptr, &p, attributeEnd - p));
  if (!type) {
    s->fault = "its signed content is malformed";
    return;
  }
  if (!IsObject(type.get(), kPeImageDataOid)) {
    s->fault = "it signs something other than a PE image (content " + ObjectText(type.get()) + ")";
    return;
  }
  // The optional value after the OID is skipped unread; the DigestInfo starts here whatever its
  // length.
  p = attributeEnd;
  // DigestInfo: the algorithm and the image digest.
  DigestInfoPtr info(d2i_X509_SIG(nullptr, &p, end - p));
  if (!info) {
    s->fault = "its image digest is malformed";
    return;
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  // The pointers obtained here belong to info, which is freed on return, so the digest is copied
  // into the Signature.
  X509_SIG_get0(info.get(), &algorithm, &digest);
  const ASN1_OBJECT* algorithmObject = nullptr;
  X509_ALGOR_get0(&algorithmObject, nullptr, nullptr, algorithm);
  s->signedDigest.assign(digest->data, digest->data + digest->length);
  const int nid = OBJ_obj2nid(algorithmObject);
  // Null both for an OID unknown to OpenSSL and for a known one that is no digest. The digest
  // bytes are already stored by then, so they can still be shown beside the fault.
  const EVP_MD* md = nid == NID_undef ? nullptr : EVP_get_digestbynid(nid);
  if (md == nullptr) {
    s->algorithm = ObjectText(algorithmObject);
    s->fault = "it names a digest algorithm that redtool cannot compute (" + s->algorithm + ")";
    return;
  }
  s->algorithm = OBJ_nid2sn(nid);
  std::transform(s->algorithm.begin(), s->algorithm.end(), s->algorithm.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A SHA-256 digest must have 32 bytes; one of 20 is a fault here rather than a mismatch with the
  // file later.
  if (s->signedDigest.size() != static_cast<size_t>(EVP_MD_get_size(md))) {
    s->fault = "its " + s->algorithm + " image digest has " +
               std::to_string(s->signedDigest.size()) + " bytes, not " +
               std::to_string(EVP_MD_get_size(md));
    return;
  }
  // Set last, so a nonzero number means a computable algorithm and a digest of the right size.
  s->digestNid = nid;
}

// The signer's check, without the chain: the digest of the signed content
// is the one in the signer's message digest attribute, and the signature
// over the signed attributes verifies with the key of the signer's
// certificate, which the signature carries. (By hand rather than through
// PKCS7_verify, which leaks a BIO on some malformed input.)
std::string CheckSigner(PKCS7* p7, const std::vector<uint8_t>& signedContent) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
  if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) == 0) return "it has no signer";
  // Each signer must pass: the first failure is the answer for the whole signature.
  for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); i++) {
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(signers, i);
    // The signer's own digest algorithm, which need not be the image digest's. It serves for the
    // content digest and for the signature over the attributes.
    const EVP_MD* md = si->digest_alg == nullptr
                           ? nullptr
                           : EVP_get_digestbynid(OBJ_obj2nid(si->digest_alg->algorithm));
    if (md == nullptr) return "its signer names a digest algorithm that redtool cannot compute";
    if (si->auth_attr == nullptr || sk_X509_ATTRIBUTE_num(si->auth_attr) == 0)
      return "its signer signs no attributes, so its digest is not signed";
    const ASN1_OCTET_STRING* named = PKCS7_digest_from_attributes(si->auth_attr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestSize = 0;
    if (EVP_Digest(signedContent.data(), signedContent.size(), digest, &digestSize, md, nullptr) !=
        1)
      return "its signer cannot be checked: the digest cannot be computed";
    // The lengths are compared first, so memcmp cannot read past a short attribute.
    if (named == nullptr || static_cast<unsigned>(named->length) != digestSize ||
        std::memcmp(named->data, digest, digestSize) != 0)
      return "the digest its signer signed is not that of its content";
    // Looked up by issuer and serial number among the certificates carried in p7. Both the
    // certificate and its key are borrowed and must not be freed.
    X509* certificate = PKCS7_cert_from_signer_info(p7, si);
    EVP_PKEY* key = certificate == nullptr ? nullptr : X509_get0_pubkey(certificate);
    if (key == nullptr) return "it carries no certificate of its signer";
    // The signature covers the attributes as a DER SET OF.
    unsigned char* attributes = nullptr;
    // Inside the SignerInfo the attributes carry a context tag, while the signature is made over
    // them with the SET tag. PKCS7_ATTR_VERIFY encodes them that way in the order received;
    // sorting them again could change the signed bytes.
    const int attributesSize = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(si->auth_attr),
                                             &attributes, ASN1_ITEM_rptr(PKCS7_ATTR_VERIFY));
    MdContextPtr context(EVP_MD_CTX_new());
    const bool verifies =
        attributesSize > 0 && context && si->enc_digest != nullptr &&
        EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) == 1 &&
        EVP_DigestVerify(context.get(), si->enc_digest->data,
                         static_cast<size_t>(si->enc_digest->length), attributes,
                         static_cast<size_t>(attributesSize)) == 1;
    // Allocated by the encoder, and freed before the result is looked at so that both outcomes
    // release it.
    OPENSSL_free(attributes);
    ERR_clear_error();
    if (!verifies) return "its signer's signature does not verify with the signer's key";
  }
  return "";
}

class SignatureWalk {
 public:
  explicit SignatureWalk(std::vector<Signature>* out) : out_(out) {}

  // The SignedData in der (size bytes, at offset derAt of the table for an
  // entry's own signature), and the signatures nested in it.
  void Read(const unsigned char* der, long size, unsigned entry, unsigned depth,
            uint64_t derAt = 0) {
    if (out_->size() >= kMostSignatures) {
      if (!toldTooMany_) Add(entry, depth, "more than " + std::to_string(kMostSignatures) +
                                               " signatures: the rest are not read");
      toldTooMany_ = true;
      return;
    }
    const unsigned char* p = der;
    Pkcs7Ptr p7(d2i_PKCS7(nullptr, &p, size));
    if (!p7) return Add(entry, depth, "its PKCS#7 data are malformed");
    if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr ||
        p7->d.sign->contents == nullptr)
      return Add(entry, depth, "its PKCS#7 data are not signed data");
    PKCS7* content = p7->d.sign->contents;
    if (!IsObject(content->type, kIndirectDataOid) || content->d.other == nullptr ||
        content->d.other->type != V_ASN1_SEQUENCE)
      return Add(entry, depth, "its signed content is not Authenticode's (SpcIndirectDataContent)");
    Signature s;
    s.entry = entry;
    s.depth = depth;
    const long used = p - der;
    if (depth == 0) NoteUncovered(der + used, size - used, derAt + static_cast<uint64_t>(used), &s);
    const auto [earlier, first] =
        seen_.emplace(std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(used)),
                      static_cast<unsigned>(out_->size() + 1));
    if (!first) s.repeats = earlier->second;
    const ASN1_STRING* sequence = content->d.other->value.sequence;
    std::vector<uint8_t> signedContent;
    ReadIndirectData(sequence->data, sequence->length, &s, &signedContent);
    if (s.fault.empty()) s.signerFault = CheckSigner(p7.get(), signedContent);
    out_->push_back(s);
    ReadNested(p7.get(), entry, depth);
  }

 private:
  // The entry's bytes after its DER: signing pads the entry with zeros to
  // the next eight-byte boundary and nothing else, so a longer tail, or one
  // that is not all zeros, was put there by someone else and is signed by
  // nobody.
  static void NoteUncovered(const unsigned char* tail, long size, uint64_t at, Signature* s) {
    const bool alignment =
        size < 8 && std::all_of(tail, tail + size, [](unsigned char c) { return c == 0; });
    if (size <= 0 || alignment) return;
    s->uncoveredAt = at;
    s->uncoveredBytes = static_cast<uint64_t>(size);
  }

  void Add(unsigned entry, unsigned depth, const std::string& fault) {
    Signature s;
    s.entry = entry;
    s.depth = depth;
    s.fault = fault;
    out_->push_back(s);
  }

  void ReadNested(PKCS7* p7, unsigned entry, unsigned depth) {
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
    for (int i = 0; signers != nullptr && i < sk_PKCS7_SIGNER_INFO_num(signers); i++) {
      // Unsigned attributes are outside what the carrying signer signed, so each nested signature
      // is judged by its own signer.
      STACK_OF(X509_ATTRIBUTE)* attributes = sk_PKCS7_SIGNER_INFO_value(signers, i)->unauth_attr;
      for (int a = 0; attributes != nullptr && a < sk_X509_ATTRIBUTE_num(attributes); a++) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(attributes, a);
        if (!IsObject(X509_ATTRIBUTE_get0_object(attribute), kNestedSignatureOid)) continue;
        // Bounds the recursion. A signature at depth 4 is still read; one nested in it gives a
        // single message at depth 5 and ends the search of its carrier.
        if (depth + 1 > kMostDepth) {
          return Add(entry, depth + 1, "signatures nested more than " +
                                           std::to_string(kMostDepth) + " deep: not read");
        }
        // One attribute may hold several values, each a signature; a malformed one is noted and
        // the rest are still read.
        for (int v = 0; v < X509_ATTRIBUTE_count(attribute); v++) {
          const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, v);
          if (value == nullptr || value->type != V_ASN1_SEQUENCE) {
            Add(entry, depth + 1, "a nested signature is malformed");
            continue;
          }
          Read(value->value.sequence->data, value->value.sequence->length, entry, depth + 1);
        }
      }
    }
  }

  std::vector<Signature>* out_;
  std::map<std::string, unsigned> seen_;  // each signature's DER bytes, and its place in out_
  bool toldTooMany_ = false;
};

}  // namespace

std::vector<ByteRange> ImageDigestRanges(uint64_t checksumAt, uint64_t entryAt, uint64_t tableAt) {
  // With the checksum at 216, the entry at 296 and the table at 5000, the ranges are 0 to 216, 220
  // to 296 and 304 to 5000.
  if (checksumAt + 4 > entryAt || entryAt + 8 > tableAt) return {};
  return {{0, checksumAt}, {checksumAt + 4, entryAt}, {entryAt + 8, tableAt}};
}

std::vector<Signature> ReadSignatures(const uint8_t* table, size_t size,
                                      std::vector<std::string>* tableFaults) {
  std::vector<Signature> signatures;
  SignatureWalk walk(&signatures);
  unsigned entry = 0;
  for (size_t at = 0; at < size; at = (at + ReadLe32(table + at) + 7) / 8 * 8) {
    entry++;
    const std::string which = "entry " + std::to_string(entry) + " of the certificate table";
    if (entry > kMostEntries) {
      tableFaults->push_back("the certificate table holds more than " +
                             std::to_string(kMostEntries) + " entries: the rest are not read");
      break;
    }
    if (size - at < kEntryHeadBytes) {
      tableFaults->push_back(which + " (at " + std::to_string(at) + ") is cut short: " +
                             std::to_string(size - at) + " bytes, fewer than its 8-byte head");
      break;
    }
    const uint32_t length = ReadLe32(table + at);
    const uint32_t type = ReadLe16(table + at + 6);
    if (length < kEntryHeadBytes || length > size - at) {
      tableFaults->push_back(which + " gives its length as " + std::to_string(length) +
                             " bytes, and the table has " + std::to_string(size - at) +
                             " from there");
      break;
    }
    if (type != kEntryTypePkcs7) {
      tableFaults->push_back(which + " is of type " + std::to_string(type) +
                             ", not an Authenticode signature (type 2): redtool cannot check it");
      continue;
    }
    walk.Read(table + at + kEntryHeadBytes, length - kEntryHeadBytes, entry, 0,
              at + kEntryHeadBytes);
  }
  ERR_clear_error();  // what the decoders queued of malformed input is said above
  return signatures;
}

std::map<int, std::vector<uint8_t>> DigestRanges(const ReadAt& read,
                                                 const std::vector<ByteRange>& ranges,
                                                 const std::vector<int>& nids) {
  std::map<int, MdContextPtr> contexts;
  for (int nid : std::set<int>(nids.begin(), nids.end())) {
    const EVP_MD* md = EVP_get_digestbynid(nid);
    MdContextPtr context(EVP_MD_CTX_new());
    if (md == nullptr || !context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) continue;
    contexts.emplace(nid, std::move(context));
  }
  // No larger than the ranges: a loader's image is hashed in one read, and a
  // scan of many installers clears no megabyte for each.
  uint64_t total = 0;
  for (const ByteRange& range : ranges) total += range.end - range.begin;
  std::vector<uint8_t> chunk(static_cast<size_t>(std::clamp<uint64_t>(total, 1, 1 << 20)));
  for (const ByteRange& range : ranges) {
    for (uint64_t at = range.begin; at < range.end;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), range.end - at));
      const size_t got = read(at, chunk.data(), want);
      if (got == 0) return {};
      for (auto& [nid, context] : contexts) EVP_DigestUpdate(context.get(), chunk.data(), got);
      at += got;
    }
  }
  std::map<int, std::vector<uint8_t>> digests;
  for (auto& [nid, context] : contexts) {
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) continue;
    digest.resize(size);
    digests.emplace(nid, std::move(digest));
  }
  return digests;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // High half first: 0x3a becomes "3a".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}
