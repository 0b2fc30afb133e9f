/*
 * Reads single entries out of zip archives into memory and keeps the process-wide table that maps
 * full paths to mounted entries. Read moves the package's archive handle to the entry, checks the
 * sizes its directory claims, then takes the plain or the encrypted route; both return a bank only
 * when length and CRC agree. The handle has one current entry, shared by every entry of the
 * package, so two reads from one package must not overlap. The Workshop search bypasses the table
 * and looks into the cached packages instead.
 */
#include "filesystem/packagefile.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/bank.h"
#include "core/bankstream.h"
#include "core/string.h"
#include "filesystem/directory.h"
#include "filesystem/filesystem.h"
#include "filesystem/package.h"
#include "filesystem/workshopcache.h"

namespace Orvane
{
    namespace
    {
        // Lower-cased full path to mounted entry; the entries belong to their packages.
        std::unordered_map<std::string, PackageFile*>& MountTable()
        {
            static std::unordered_map<std::string, PackageFile*> table;
            return table;
        }

        // Deflate cannot expand data by more than about 1032 to 1; a directory
        // that claims more is damaged or hostile, and its size must not be
        // allocated.
        constexpr uint64_t MaxDeflateRatio = 1032;

        bool PlausibleSizes(const unz_file_info64& info, long long archivesize)
        {
            // Bank lengths are int, so this check is what makes the later casts of
            // uncompressed_size safe from overflow.
            if (info.uncompressed_size > uint64_t(INT_MAX)) return false;
            // No entry can take more room than the whole archive; an archive size of 0 or less
            // skips this test.
            if (archivesize > 0 && info.compressed_size > uint64_t(archivesize)) return false;
            // Stored data is not packed, so it cannot grow. The sizes may still differ, because an
            // encrypted entry's compressed size also counts its 12-byte header.
            if (info.compression_method == 0) return info.uncompressed_size <= info.compressed_size;
            if (info.uncompressed_size <= 1024) return true;
            // The 1024 bytes of slack spare tiny entries, and dividing rather than multiplying
            // avoids overflow. With 10 compressed bytes, 12375 is the largest size accepted: 11351
            // / 1032 gives 10, while 12376 gives 11 and is refused.
            return (info.uncompressed_size - 1024) / MaxDeflateRatio <= info.compressed_size;
        }

        // The zip format's traditional encryption (a stream cipher keyed by the
        // password, three 32-bit keys updated with every plain byte).
        class TraditionalCipher
        {
        public:
            explicit TraditionalCipher(const std::string& password) : table(get_crc_table())
            {
                // The password only stirs the keys, byte by byte; an empty one leaves them at
                // their starting values.
                for (unsigned char c : password) Update(c);
            }

            void Decrypt(unsigned char* data, size_t length)
            {
                // The keys depend on every plain byte so far, so data must be decrypted in order
                // from its first byte, with nothing skipped.
                for (size_t i = 0; i < length; ++i)
                {
                    // Only the low 16 bits count, so t * (t ^ 1) is at most 65535 * 65534, which
                    // still fits 32 bits.
                    uint32_t t = (keys[2] & 0xffff) | 2;
                    unsigned char plain = data[i] ^ (unsigned char)(((t * (t ^ 1)) >> 8) & 0xff);
                    Update(plain);
                    data[i] = plain;
                }
            }

        private:
            uint32_t keys[3] = {305419896u, 591751049u, 878082192u};
            const z_crc_t* table;

            uint32_t Crc(uint32_t crc, unsigned char byte) const { return uint32_t(table[(crc ^ byte) & 0xff]) ^ (crc >> 8); }

            void Update(unsigned char plain)
            {
                // The order matters: the second key uses the first key's new value, and the third
                // uses the top byte of the new second key.
                keys[0] = Crc(keys[0], plain);
                keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
                keys[2] = Crc(keys[2], (unsigned char)(keys[1] >> 24));
            }
        };

        // These bytes stand before the payload and count towards the compressed size: a stored
        // entry of 100 bytes has 112 raw ones.
        constexpr int EncryptionHeaderSize = 12;

        // Inflates a raw deflate stream into exactly length bytes; false when the
        // stream is damaged, ends early or holds more than length bytes.
        bool Inflate(const unsigned char* source, size_t sourcelength, unsigned char* target, int length)
        {
            z_stream stream{};
            // Negative window bits tell zlib to expect bare deflate data, as zip stores it,
            // without a zlib header or checksum.
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
            stream.next_in = const_cast<unsigned char*>(source);
            stream.avail_in = uInt(sourcelength);
            unsigned char spare;
            // zlib refuses a null output pointer even when there is no room to fill, so an empty
            // entry gets a spare byte to point at.
            stream.next_out = length > 0 ? target : &spare;
            stream.avail_out = uInt(length);
            int result = inflate(&stream, Z_FINISH);
            // A stream with too much data runs out of room and never reaches Z_STREAM_END; one
            // with too little reaches it with a smaller total_out.
            bool complete = result == Z_STREAM_END && stream.total_out == uLong(length);
            inflateEnd(&stream);
            return complete;
        }

        // An unencrypted entry through the reader, which inflates, never delivers
        // more than the directory's size and keeps the CRC of what it delivered.
        Bank* ReadPlain(unzFile archive, const unz_file_info64& info)
        {
            if (unzOpenCurrentFile(archive) != UNZ_OK) return nullptr;
            int length = int(info.uncompressed_size);
            Bank* bank = Bank::Create(length);
            int got = length > 0 ? unzReadCurrentFile(archive, bank->GetBuffer(), unsigned(length)) : 0;
            unsigned char extra;
            // A return of 0 is the reader's sign that the entry has ended; a negative value is an
            // error.
            int over = unzReadCurrentFile(archive, &extra, 1);
            // Closing compares the CRC of everything read with the directory's.
            int closed = unzCloseCurrentFile(archive);
            if (got == length && over == 0 && closed == UNZ_OK) return bank;
            bank->Release();
            return nullptr;
        }

        // An encrypted entry: its raw bytes are decrypted and inflated here, and
        // the result must match the directory's size and CRC (a wrong password
        // shows as a mismatch).
        Bank* ReadEncrypted(unzFile archive, const unz_file_info64& info, const std::string& password)
        {
            // Without this the payload length below, an unsigned difference, would wrap round to a
            // huge number.
            if (info.compressed_size < uint64_t(EncryptionHeaderSize)) return nullptr;
            if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return nullptr;
            int method = 0;
            int level = 0;
            // The last argument asks for raw bytes, so the reader does not inflate them and
            // closing checks no CRC; both are left to the code below.
            if (unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) return nullptr;
            std::vector<unsigned char> raw(size_t(info.compressed_size));
            int got = unzReadCurrentFile(archive, raw.data(), unsigned(raw.size()));
            unzCloseCurrentFile(archive);
            if (got < 0 || size_t(got) != raw.size()) return nullptr;

            TraditionalCipher cipher(password);
            // The header is decrypted along with the payload, although it is then thrown away,
            // because its plain bytes bring the keys to the state the payload needs.
            cipher.Decrypt(raw.data(), raw.size());
            const unsigned char* payload = raw.data() + EncryptionHeaderSize;
            size_t payloadlength = raw.size() - EncryptionHeaderSize;

            int length = int(info.uncompressed_size);
            Bank* bank = Bank::Create(length);
            bool ok;
            if (info.compression_method == 0)
            {
                // Stored data must fill the bank exactly; a shorter or longer payload is refused
                // before any copying.
                ok = payloadlength == size_t(length);
                if (ok && length > 0) std::memcpy(bank->GetBuffer(), payload, size_t(length));
            }
            else
            {
                ok = Inflate(payload, payloadlength, bank->GetBuffer(), length);
            }
            if (ok && CRC32(bank->GetBuffer(), size_t(length)) == uint32_t(info.crc)) return bank;
            bank->Release();
            return nullptr;
        }
    }

    PackageFile::PackageFile(Package* package, int type, const std::string& name, int size)
        : package(package), size(size), type(type), name(name)
    {
    }

    void PackageFile::SetLocation(const unz64_file_pos& where)
    {
        location = where;
        located = true;
    }

    BankStream* PackageFile::Read()
    {
        if (type != File || package == nullptr) return nullptr;
        unzFile archive = package->archive;
        // Failures are silent: whoever asked decides what to say.
        if (archive == nullptr) return nullptr;
        // Without a recorded position the entry is searched for by name; the 2 makes minizip
        // ignore letter case.
        int found = located ? unzGoToFilePos64(archive, &location) : unzLocateFile(archive, name.c_str(), 2);
        if (found != UNZ_OK) return nullptr;

        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return nullptr;
        if (!PlausibleSizes(info, package->archivesize)) return nullptr;
        // Bit 0 of the zip flags marks an encrypted entry.
        bool encrypted = (info.flag & 1) != 0;
        Bank* bank = encrypted ? ReadEncrypted(archive, info, package->password) : ReadPlain(archive, info);
        if (bank == nullptr) return nullptr;
        // An encrypted entry that passed its CRC shows that the password fits. Entries of 100
        // bytes or fewer leave the flag as it was.
        if (encrypted && bank->GetSize() > 100) package->verified = true;
        return BankStream::Create(bank, true);
    }

    PackageFile* PackageFile::Find(const std::string& path)
    {
        if (path.empty()) return nullptr;
        const auto& table = MountTable();
        // Keys are stored in lower case, so the path is lowered to match. Mount does not lower its
        // key; its callers must.
        auto it = table.find(String::Lower(path));
        return it == table.end() ? nullptr : it->second;
    }

    void PackageFile::Mount(const std::string& key, PackageFile* file) { MountTable()[key] = file; }

    // Each mapped entry is asked for its package, so this must run while the entries still exist.
    // A mapping that this package had replaced does not come back.
    void PackageFile::Unmount(Package* package)
    {
        auto& table = MountTable();
        for (auto it = table.begin(); it != table.end();)
        {
            if (it->second->GetPackage() == package)
                it = table.erase(it);
            else
                ++it;
        }
    }

    bool PackageFile::FindWorkshopFile(std::string& path, uint64_t& id)
    {
        if (!WorkshopCache::GetInitialized()) return false;
        // Only the file name is looked for: "maps/Start.map" becomes "start.map", which matches an
        // entry at a package's root.
        std::string wanted = String::Lower(FileSystem::StripDir(path));
        std::vector<std::string> names;
        if (wanted.empty() || !WorkshopCache::List(names)) return false;
        for (const std::string& name : names)
        {
            std::vector<std::string> pieces = String::Split(name, "_");
            if (pieces.size() < 2) continue;
            // Holds opens the package for each name tried, so the cheap name test comes first. The
            // first package that has the file wins, in listing order.
            if (!WorkshopCache::Holds(name, wanted)) continue;
            path = wanted;
            // The id is the second piece: "item_123_x" gives 123. path and id are changed only on
            // success.
            id = String::ULong(pieces[1]);
            return true;
        }
        return false;
    }

    uint32_t CRC32(const void* data, size_t length)
    {
        uLong crc = crc32(0L, Z_NULL, 0);
        const Bytef* bytes = static_cast<const Bytef*>(data);
        while (length > 0)
        {
            // zlib takes the length as a 32-bit uInt, so longer data goes in pieces: 5368709120
            // bytes are fed as 4294967295 and then 1073741825. With length 0 the data is not
            // touched and the result is 0.
            uInt chunk = length > UINT_MAX ? UINT_MAX : uInt(length);
            crc = crc32(crc, bytes, chunk);
            bytes += chunk;
            length -= chunk;
        }
        return uint32_t(crc);
    }
}
