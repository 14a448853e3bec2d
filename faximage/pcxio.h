// Byte sources and sinks for the fax page files.
//
// The page readers and writers never touch a file descriptor themselves: they read
// from a ByteSource and write to a ByteSink. FileSource/FileSink wrap a POSIX file,
// MemorySource/MemorySink a buffer (tests, fuzzing, pages built in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/owned_fd.h"

namespace tarvix::faximage {

// A readable, seekable stream of bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to n bytes at the current position. Returns the number read
  // (0 at the end of the data) or -1 on a read error.
  virtual long Read(uint8_t* buf, size_t n) = 0;
  // Moves the position to an absolute offset. False when that is impossible.
  virtual bool Seek(uint64_t offset) = 0;
  // Current position.
  virtual uint64_t Tell() const = 0;
  // Total size in bytes, or -1 when unknown.
  virtual int64_t Size() const = 0;

  // Reads until n bytes came or the data ends. Returns the count, -1 on error.
  long ReadFull(uint8_t* buf, size_t n);
};

// A writable, seekable sink.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all n bytes at the current position; false when any byte was not written.
  virtual bool Write(const uint8_t* buf, size_t n) = 0;
  virtual bool Seek(uint64_t offset) = 0;
  virtual bool SeekEnd() = 0;
  virtual uint64_t Tell() const = 0;
};

// A source over bytes owned by the caller (which must outlive it).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
  long Read(uint8_t* buf, size_t n) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return pos_; }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

 private:
  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
};

// A sink that grows a byte vector; writing past the end fills the gap with 0.
class MemorySink final : public ByteSink {
 public:
  bool Write(const uint8_t* buf, size_t n) override;
  bool Seek(uint64_t offset) override;
  bool SeekEnd() override;
  uint64_t Tell() const override { return pos_; }
  const std::vector<uint8_t>& Data() const { return data_; }
  std::vector<uint8_t>& Data() { return data_; }

 private:
  std::vector<uint8_t> data_;
  uint64_t pos_ = 0;
};

// A regular file opened read-only; Open refuses a folder, a FIFO, a device or a socket
// at once (it never waits for a writer).
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const { return fd_.valid(); }
  void Close();
  long Read(uint8_t* buf, size_t n) override;
  bool Seek(uint64_t offset) override;
  uint64_t Tell() const override { return pos_; }
  int64_t Size() const override;

 private:
  OwnedFd fd_;
  uint64_t pos_ = 0;
};

// A file opened for reading and writing (created or truncated by Create).
class FileSink final : public ByteSink {
 public:
  FileSink() = default;
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Creates the file, or truncates it when it exists (mode 0644 before the umask).
  bool Create(const std::string& path);
  bool IsOpen() const { return fd_.valid(); }
  // Closes the file; false when the close reported an error.
  bool Close();
  bool Write(const uint8_t* buf, size_t n) override;
  bool Seek(uint64_t offset) override;
  bool SeekEnd() override;
  uint64_t Tell() const override { return pos_; }

 private:
  OwnedFd fd_;
  uint64_t pos_ = 0;
};

// True when a file (or anything else) exists at the path.
bool PathExists(const std::string& path);

}  // namespace tarvix::faximage
