// bench-libs: sqlite3
// The archive engine over a real file against a SQLite table of blobs (an order-of-
// magnitude peer: both keep numbered blobs in one file and survive a crash): opening a
// 200,000-entry archive, repairing (reading and checking every stored byte), and
// 10,000 small writes, each made durable at once or all in one go.
//
// Files go to $KV_BENCH_DIR (default /dev/shm, where a flush costs nothing, so the
// figures are the engines' own work); one row repeats the durable writes on /tmp.
#include "Base/Rtl/Exe/ExeArchive.h"
#include "BenchUtil.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The owner's side over one OS file: writes happen at once, flushes are fdatasync,
// and completions are delivered after the engine's call returns.
class CBenchArchiveFile {
public:
    explicit CBenchArchiveFile(const std::string& path, bool create) {
        if (create)
            unlink(path.c_str());
        m_fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
        if (m_fd < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    ~CBenchArchiveFile() { close(m_fd); }

    ExeArchive* Open() {
        uint64_t size = uint64_t(lseek(m_fd, 0, SEEK_END));
        ExeArchiveIo io{};
        io.user = this;
        io.readSync = io.readAsync = [](void* u, uint64_t offset, void* buffer, uint32_t bytes) {
            return pread(static_cast<CBenchArchiveFile*>(u)->m_fd, buffer, bytes, off_t(offset)) == ssize_t(bytes);
        };
        io.writeSync = io.writeAsync = [](void* u, uint64_t offset, const void* data, uint32_t bytes) {
            return pwrite(static_cast<CBenchArchiveFile*>(u)->m_fd, data, bytes, off_t(offset)) == ssize_t(bytes);
        };
        io.flush = [](void* u) {
            auto* file = static_cast<CBenchArchiveFile*>(u);
            file->m_done.push_back(fdatasync(file->m_fd) == 0 ? ARCHIVE_IO_FLUSH : ~0u);
            return true;
        };
        io.barrier = [](void* u) {
            static_cast<CBenchArchiveFile*>(u)->m_done.push_back(ARCHIVE_IO_BARRIER);
            return true;
        };
        m_archive = ExeArchive::Open(size, true, io, nullptr);
        return m_archive;
    }
    void Pump() {
        while (!m_done.empty()) {
            uint32_t code = m_done.front();
            m_done.pop_front();
            m_archive->IoComplete(code == ~0u ? ARCHIVE_IO_FLUSH : code, code != ~0u);
        }
    }
    void Close() {
        Pump();
        uint64_t end = ExeArchive::Close(m_archive);
        if (ftruncate(m_fd, off_t(end)) != 0)
            std::perror("ftruncate");
        m_archive = nullptr;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
    ExeArchive* m_archive = nullptr;
    std::deque<uint32_t> m_done;
};

std::vector<uint8_t> BenchBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245 + 12345;
        b = uint8_t(x >> 16);
    }
    return out;
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error);
        std::exit(1);
    }
}

sqlite3* SqlOpen(const std::string& path, bool create) {
    if (create) {
        unlink(path.c_str());
        unlink((path + "-journal").c_str());
    }
    sqlite3* db;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::exit(1);
    Exec(db, "PRAGMA synchronous=FULL");
    if (create)
        Exec(db, "CREATE TABLE files(id INTEGER PRIMARY KEY, data BLOB)");
    return db;
}

// Writes `count` blobs: one transaction each (durable each time) or one for all.
void SqlWrite(sqlite3* db, uint32_t count, size_t bytes, bool each, uint32_t firstId = 1) {
    sqlite3_stmt* stmt;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO files VALUES(?, ?)", -1, &stmt, nullptr);
    if (!each)
        Exec(db, "BEGIN");
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> data = BenchBytes(bytes, i);
        sqlite3_bind_int64(stmt, 1, firstId + i);
        sqlite3_bind_blob(stmt, 2, data.data(), int(data.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
    }
    if (!each)
        Exec(db, "COMMIT");
    sqlite3_finalize(stmt);
}

void ArchiveWrite(CBenchArchiveFile& file, ExeArchive* archive, uint32_t count, size_t bytes, bool each,
                  uint32_t firstId = 1) {
    archive->SetAutoFlush(each);
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> data = BenchBytes(bytes, i);
        archive->Write(firstId + i, 0, data.data(), uint32_t(data.size()), 0);
        file.Pump();
    }
    archive->SetAutoFlush(true);
    file.Pump();
}

} // namespace

int main() {
    const char* env = std::getenv("KV_BENCH_DIR");
    std::string dir = env ? env : "/dev/shm";
    // Named per process: two clones' test runs start this benchmark at the same time.
    const std::string pid = std::to_string(getpid());
    std::string arc = dir + "/kv_bench_archive-" + pid + ".dat", sql = dir + "/kv_bench-" + pid + ".sqlite";

    {
        bench::Table table("Data archive: open (200,000 entries of 16 bytes) and repair", "per s", "sqlite");
        const uint32_t entries = bench::Size(200000u, 2000u);
        {
            CBenchArchiveFile file(arc, true);
            ExeArchive* archive = file.Open();
            file.Pump();
            ArchiveWrite(file, archive, entries, 16, false);
            file.Close();
            sqlite3* db = SqlOpen(sql, true);
            SqlWrite(db, entries, 16, false);
            sqlite3_close(db);
        }
        // Ours loads the whole table and directory; SQLite's open is lazy, so it also
        // walks every id (what it takes to know every file).
        double ours = bench::BestSeconds([&] {
            CBenchArchiveFile file(arc, false);
            ExeArchive* archive = file.Open();
            bench::Keep(archive->GetEntryCount());
            file.Close();
        });
        double peer = bench::BestSeconds([&] {
            sqlite3* db = SqlOpen(sql, false);
            sqlite3_stmt* stmt;
            sqlite3_prepare_v2(db, "SELECT id FROM files", -1, &stmt, nullptr);
            int64_t sum = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW)
                sum += sqlite3_column_int64(stmt, 0);
            bench::Keep(sum);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        });
        table.Row("open, opens", 1 / ours, 1 / peer);

        // Repair: 256 files of 256 KiB, every byte read and checked.
        const uint32_t files = bench::Size(256u, 16u);
        const size_t fileBytes = 256 << 10;
        {
            CBenchArchiveFile file(arc, true);
            ExeArchive* archive = file.Open();
            file.Pump();
            ArchiveWrite(file, archive, files, fileBytes, false);
            file.Close();
            sqlite3* db = SqlOpen(sql, true);
            SqlWrite(db, files, fileBytes, false);
            sqlite3_close(db);
        }
        double megabytes = double(files) * double(fileBytes) / 1e6;
        for (bool tableScan : {false, true}) {
            ours = bench::BestSeconds([&] {
                CBenchArchiveFile file(arc, false);
                // Ask for the repair: the flag, or (for the table scan) a header that
                // names no table.
                ArchiveHeader header;
                if (pread(file.Fd(), &header, sizeof(header), 0) != sizeof(header))
                    std::exit(1);
                header.flags |= ArchiveHeader::HEADER_FLAG_REPAIR;
                if (tableScan)
                    header.mftOffset += 512;
                if (pwrite(file.Fd(), header.Tail(), 16, 16) != 16)
                    std::exit(1);
                ExeArchive* archive = file.Open();
                bench::Keep(archive->GetEntryCount());
                file.Close();
            });
            peer = bench::BestSeconds([&] {
                sqlite3* db = SqlOpen(sql, false);
                Exec(db, "PRAGMA integrity_check");
                sqlite3_close(db);
            });
            table.Row(tableScan ? "repair, table scan + files, MB" : "repair, files, MB", megabytes / ours,
                      megabytes / peer);
        }
    }

    {
        bench::Table table("Data archive: 10,000 writes of 200 bytes", "writes/s", "sqlite");
        const uint32_t count = bench::Size(10000u, 100u);
        for (bool each : {true, false}) {
            CBenchArchiveFile file(arc, true);
            ExeArchive* archive = file.Open();
            file.Pump();
            auto t0 = Clock::now();
            ArchiveWrite(file, archive, count, 200, each);
            double ours = Seconds(t0);
            file.Close();
            sqlite3* db = SqlOpen(sql, true);
            t0 = Clock::now();
            SqlWrite(db, count, 200, each);
            double peer = Seconds(t0);
            sqlite3_close(db);
            table.Row(each ? "auto flush on / a commit each" : "auto flush off / one commit", count / ours,
                      count / peer);
        }
        // Durable on a disk: fewer writes, as each costs real flushes.
        if (dir != "/tmp") {
            const uint32_t few = bench::Size(300u, 10u);
            std::string diskArc = "/tmp/kv_bench_archive-" + pid + ".dat", diskSql = "/tmp/kv_bench-" + pid + ".sqlite";
            CBenchArchiveFile file(diskArc, true);
            ExeArchive* archive = file.Open();
            file.Pump();
            auto t0 = Clock::now();
            ArchiveWrite(file, archive, few, 200, true);
            double ours = Seconds(t0);
            file.Close();
            sqlite3* db = SqlOpen(diskSql, true);
            t0 = Clock::now();
            SqlWrite(db, few, 200, true);
            double peer = Seconds(t0);
            sqlite3_close(db);
            table.Row("auto flush on, " + std::to_string(few) + " on /tmp", few / ours, few / peer);
            unlink(diskArc.c_str());
            unlink(diskSql.c_str());
        }
    }
    unlink(arc.c_str());
    unlink(sql.c_str());
    return 0;
}
