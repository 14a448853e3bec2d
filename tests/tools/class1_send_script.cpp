/*
 * A scripted T.31 Class 1 sender and receiver that run over any DteLink, one step at a time, each
 * step needing its expected modem reply before the next starts. Class1Steps pairs every command or
 * HDLC frame with the reply awaited and keeps that reply in got, which the fail lambdas quote into
 * failedStep. Outgoing frames and page data are DLE-stuffed by stuff, and incoming frames are
 * unstuffed by frameIn. InProcessDteLink implements expect by reading the in-process line and
 * advancing its clock in 20 ms steps. The first failing step ends the exchange with ok false.
 */
#include "tools/class1_send_script.h"

#include "faxengine/t30_codes.h"

#include <spandsp.h>

#include <algorithm>
#include <memory>

namespace tarvix::testtools {

namespace {
// Address, control and frame code of a frame (the codes are the engine's, t30_codes.h).
std::string Head(uint8_t control, uint8_t fcf) {
  return std::string{static_cast<char>(kHdlcAddress), static_cast<char>(control), static_cast<char>(fcf)};
}
}  // namespace


namespace {

constexpr char kDle = 0x10, kEtx = 0x03;

// Doubles each DLE byte so data is never taken for a DLE command; bytes 41 10 42 become 41 10 10
// 42.
std::string stuff(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  for (char c : data) {
    out.push_back(c);
    if (c == kDle) out.push_back(kDle);
  }
  return out;
}

// The frame in `got` (from its 0xFF to DLE ETX), DLE-unstuffed; empty when there is none.
std::string frameIn(const std::string& got) {
  // The scan starts at the first 0xFF, skipping the modem text before the frame. A DLE followed by
  // ETX ends the frame; a DLE followed by any other byte yields that byte. Without a DLE ETX, the
  // result is empty.
  size_t at = got.find('\xFF');
  if (at == std::string::npos) return {};
  std::string frame;
  for (size_t i = at; i < got.size(); ++i) {
    if (got[i] == kDle && i + 1 < got.size()) {
      if (got[i + 1] == kEtx) return frame;
      frame.push_back(got[i + 1]);
      ++i;
      continue;
    }
    frame.push_back(got[i]);
  }
  return {};
}

// The steps both sides take over the link; each keeps what the modem answered in `got`.
struct Class1Steps {
  DteLink& link;
  std::string got = {};

  // A command line, then waits for want.
  bool command(const std::string& cmd, std::string_view want, int timeoutMs) {
    got.clear();
    // got is cleared first so that on failure it holds only this step's reply.
    return link.send(cmd + "\r") && link.expect(want, timeoutMs, &got);
  }
  // An HDLC frame, stuffed and ended with DLE ETX, then waits for want.
  bool sendFrame(const std::string& frame, std::string_view want) {
    got.clear();
    return link.send(stuff(frame) + std::string{kDle, kEtx}) && link.expect(want, 10000, &got);
  }
  // The next frame received, up to the modem's OK; false when none came or it is too short.
  bool readFrame(std::string* frame) {
    got.clear();
    // At least three bytes are required so callers can read frame[1] and frame[2].
    if (!link.expect("\r\nOK\r\n", 10000, &got)) return false;
    *frame = frameIn(got);
    return frame->size() >= 3;
  }
};

}  // namespace

bool InProcessDteLink::send(std::string_view bytes) {
  line_.write(bytes);
  return true;
}

bool InProcessDteLink::expect(std::string_view needle, int timeoutMs, std::string* got) {
  for (int t = 0;; t += 20) {
    backlog_ += line_.read();
    size_t at = backlog_.find(needle);
    if (at != std::string::npos) {
      if (got) *got = backlog_.substr(0, at + needle.size());
      backlog_.erase(0, at + needle.size());
      return true;
    }
    if (t >= timeoutMs) {
      if (got) *got = backlog_;
      return false;
    }
    line_.advance(20);
  }
}

Class1SendResult sendFaxClass1(DteLink& link, const std::string& number, const std::string& tiffPath,
                               const std::string& ourId) {
  Class1SendResult r;
  Class1Steps steps{link, {}};
  std::string& got = steps.got;
  // Returns r with ok still false, naming the step and the escaped bytes received.
  auto fail = [&](const std::string& step) {
    r.failedStep = step + " (got: " + escapeBytes(got) + ")";
    return r;
  };

  if (!steps.command("AT+FCLASS=1", "\r\nOK\r\n", 3000)) return fail("AT+FCLASS=1");
  if (!steps.command("ATD" + number, "CONNECT\r\n", 30000)) return fail("ATD");

  // Phase B: the called machine's frames up to the final one (DIS).
  bool dis = false;
  // At most six frames are read. The low bit of the frame code is masked off before comparing.
  // Reading stops at the DIS or at a frame with control byte 0x13; any other frame is followed by
  // AT+FRH=3 for the next one.
  for (int n = 0; n < 6 && !dis; ++n) {
    std::string frame;
    if (!steps.readFrame(&frame)) return fail("reading the called machine's frames");
    uint8_t fcf = static_cast<uint8_t>(frame[2]) & 0xFE;
    if (fcf == t30::kCsi && frame.size() >= 23) {
      // Bytes 3 to 22 hold the 20-character id in reverse. Reversing and trimming turns "
      // 0010 RAF" into "FAR 0100".
      std::string id(frame.begin() + 3, frame.begin() + 23);
      std::reverse(id.begin(), id.end());
      id.erase(0, id.find_first_not_of(' '));
      id.erase(id.find_last_not_of(' ') + 1);
      r.remoteCsi = id;
    }
    if (fcf == t30::kDis) dis = true;
    if (static_cast<uint8_t>(frame[1]) == 0x13) break;
    if (!steps.command("AT+FRH=3", "CONNECT\r\n", 10000)) return fail("AT+FRH=3 for the next frame");
  }
  if (!dis) return fail("no DIS");

  // TSI and DCS: V.29 9600, standard resolution, one-dimensional coding, A4 width, 0 ms scan time.
  if (!steps.command("AT+FTH=3", "CONNECT\r\n", 5000)) return fail("AT+FTH=3 (DCS)");
  // The id is cut or padded to 20 characters, then reversed, matching the decoding above.
  std::string id = ourId.substr(0, 20);
  id.resize(20, ' ');
  std::reverse(id.begin(), id.end());
  if (!steps.sendFrame(Head(kHdlcControl, t30::kTsi) + id, "CONNECT\r\n")) return fail("TSI");
  if (!steps.sendFrame(Head(kHdlcControlFinal, t30::kDcs) + std::string("\x00\x06\x70", 3), "\r\nOK\r\n")) return fail("DCS");

  // Training check: 1.5 s of zeros at 9600 bit/s.
  if (!steps.command("AT+FTS=8", "\r\nOK\r\n", 3000)) return fail("AT+FTS=8 (TCF)");
  if (!steps.command("AT+FTM=96", "CONNECT\r\n", 5000)) return fail("AT+FTM=96 (TCF)");
  got.clear();
  // 1800 zero bytes are 14400 bits, which is 1.5 s at 9600 bit/s.
  if (!link.send(std::string(1800, '\0') + std::string{kDle, kEtx}) ||
      !link.expect("\r\nOK\r\n", 10000, &got))
    return fail("TCF");
  if (!steps.command("AT+FRH=3", "CONNECT\r\n", 10000)) return fail("AT+FRH=3 (CFR)");
  std::string frame;
  if (!steps.readFrame(&frame)) return fail("reading CFR");
  if (!t30::IsCfr(static_cast<uint8_t>(frame[2]))) return fail("the answer to training is not CFR");

  // The page, coded by spandsp's T.4 encoder from the TIFF file.
  if (!steps.command("AT+FTM=96", "CONNECT\r\n", 5000)) return fail("AT+FTM=96 (page)");
  // The encoding is set to 1-D to match the DCS just sent. pageBytes counts each chunk of up to
  // 512 bytes before stuffing.
  t4_tx_state_t* t4 = t4_tx_init(nullptr, tiffPath.c_str(), -1, -1);
  if (!t4) return fail("cannot read " + tiffPath);
  t4_tx_set_tx_encoding(t4, T4_COMPRESSION_ITU_T4_1D);
  t4_tx_set_min_bits_per_row(t4, 0);
  t4_tx_start_page(t4);
  // XON/XOFF is on only while page data goes out, and it is turned off again on both success and
  // failure.
  link.setXonXoff(true);
  uint8_t buf[512];
  int n;
  bool sent = true;
  while (sent && (n = t4_tx_get_chunk(t4, buf, sizeof buf)) > 0) {
    r.pageBytes += n;
    sent = link.send(stuff(std::string_view(reinterpret_cast<char*>(buf), static_cast<size_t>(n))));
  }
  t4_tx_end_page(t4);
  t4_tx_free(t4);
  got.clear();
  // The modem may need a long time to play out the whole page before its OK, hence the 60 s wait.
  bool ended = sent && link.send(std::string{kDle, kEtx}) && link.expect("\r\nOK\r\n", 60000, &got);
  link.setXonXoff(false);
  if (!ended) return fail("page data");

  // Phase D: EOP, MCF.
  if (!steps.command("AT+FTS=8", "\r\nOK\r\n", 3000)) return fail("AT+FTS=8 (EOP)");
  if (!steps.command("AT+FTH=3", "CONNECT\r\n", 5000)) return fail("AT+FTH=3 (EOP)");
  if (!steps.sendFrame(Head(kHdlcControlFinal, t30::kEop), "\r\nOK\r\n")) return fail("EOP");
  if (!steps.command("AT+FRH=3", "CONNECT\r\n", 10000)) return fail("AT+FRH=3 (MCF)");
  if (!steps.readFrame(&frame)) return fail("reading MCF");
  if (!t30::Is(static_cast<uint8_t>(frame[2]), t30::kMcf)) return fail("the answer to EOP is not MCF");

  // Phase E.
  if (!steps.command("AT+FTH=3", "CONNECT\r\n", 5000)) return fail("AT+FTH=3 (DCN)");
  if (!steps.sendFrame(Head(kHdlcControlFinal, t30::kDcn), "\r\nOK\r\n")) return fail("DCN");
  if (!steps.command("ATH0", "\r\nOK\r\n", 5000)) return fail("ATH0");
  r.ok = true;
  return r;
}

Class1ReceiveResult receiveFaxClass1(DteLink& link, const std::string& tiffOut, const std::string& ourId) {
  Class1ReceiveResult r;
  Class1Steps steps{link, {}};
  std::string& got = steps.got;
  auto fail = [&](const std::string& step) {
    // Only the first 400 received bytes are quoted, because page data can be long.
    r.failedStep = step + " (got: " + escapeBytes(got.substr(0, 400)) + ")";
    return r;
  };
  // Data up to DLE ETX, unstuffed, from what the modem sent after CONNECT up to NO CARRIER.
  auto readData = [&](std::string* data) {
    // The data phase ends with NO CARRIER. Everything before it is unstuffed up to DLE ETX;
    // without a DLE ETX the read fails.
    got.clear();
    if (!link.expect("\r\nNO CARRIER\r\n", 60000, &got)) return false;
    data->clear();
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] == kDle && i + 1 < got.size()) {
        if (got[i + 1] == kEtx) return true;
        data->push_back(got[i + 1]);
        ++i;
        continue;
      }
      data->push_back(got[i]);
    }
    return false;
  };

  if (!steps.command("AT+FCLASS=1", "\r\nOK\r\n", 3000)) return fail("AT+FCLASS=1");
  got.clear();
  if (!link.expect("RING", 30000, &got)) return fail("waiting for RING");
  if (!steps.command("ATA", "CONNECT\r\n", 30000)) return fail("ATA");

  // Phase B: CSI, DIS; then the caller's TSI and DCS.
  std::string id = ourId.substr(0, 20);
  id.resize(20, ' ');
  std::reverse(id.begin(), id.end());
  if (!steps.sendFrame(Head(kHdlcControl, t30::kCsi) + id, "CONNECT\r\n")) return fail("CSI");
  if (!steps.sendFrame(Head(kHdlcControlFinal, t30::kDis) + std::string("\x00\x0E\x70", 3), "\r\nOK\r\n")) return fail("DIS");
  std::string dcs;
  // Up to six frames are read until a DCS arrives; a TSI on the way is decoded like the CSI in
  // sendFaxClass1.
  for (int n = 0; n < 6 && dcs.empty(); ++n) {
    if (!steps.command("AT+FRH=3", "CONNECT\r\n", 10000)) return fail("AT+FRH=3 (DCS)");
    std::string frame;
    if (!steps.readFrame(&frame)) return fail("reading the caller's frames");
    uint8_t fcf = static_cast<uint8_t>(frame[2]) & 0xFE;
    if (fcf == t30::Base(t30::kTsi) && frame.size() >= 23) {
      std::string tsi(frame.begin() + 3, frame.begin() + 23);
      std::reverse(tsi.begin(), tsi.end());
      tsi.erase(0, tsi.find_first_not_of(' '));
      tsi.erase(tsi.find_last_not_of(' ') + 1);
      r.remoteTsi = tsi;
    }
    if (fcf == t30::Base(t30::kDcs)) dcs = frame;
  }
  // Byte 4 holds the rate bits. The sender's DCS gives byte 4 = 0x06, and 0x06 & 0x3C = 0x04,
  // which selects 96.
  if (dcs.size() < 5) return fail("no DCS");
  switch (static_cast<uint8_t>(dcs[4]) & 0x3C) {
    case 0x00:
      r.rate = 24;
      break;
    case 0x08:
      r.rate = 48;
      break;
    case 0x0C:
      r.rate = 72;
      break;
    case 0x04:
      r.rate = 96;
      break;
    default:
      return fail("DCS asks for a rate not offered");
  }
  // The same modulation carries both the training check and the page.
  const std::string frm = "AT+FRM=" + std::to_string(r.rate);

  // Training check, then CFR.
  if (!steps.command(frm, "CONNECT\r\n", 10000)) return fail(frm + " (TCF)");
  std::string tcf;
  // Only the framing of the training data is checked, not its content.
  if (!readData(&tcf)) return fail("TCF");
  if (!steps.command("AT+FTH=3", "CONNECT\r\n", 5000)) return fail("AT+FTH=3 (CFR)");
  if (!steps.sendFrame(Head(kHdlcControlFinal, t30::kCfr), "\r\nOK\r\n")) return fail("CFR");

  // The page, decoded by spandsp's T.4 decoder into a TIFF file.
  if (!steps.command(frm, "CONNECT\r\n", 10000)) return fail(frm + " (page)");
  std::string page;
  if (!readData(&page)) return fail("page data");
  r.pageBytes = static_cast<int>(page.size());
  t4_rx_state_t* t4 = t4_rx_init(nullptr, tiffOut.c_str(), T4_COMPRESSION_ITU_T4_1D);
  if (!t4) return fail("cannot create " + tiffOut);
  t4_rx_set_rx_encoding(t4, T4_COMPRESSION_ITU_T4_1D);
  t4_rx_set_x_resolution(t4, T4_X_RESOLUTION_R8);
  // Bit 0x40 of byte 4 selects fine resolution; 0x06 & 0x40 is 0, so the sender's DCS gives
  // standard.
  t4_rx_set_y_resolution(
      t4, (static_cast<uint8_t>(dcs[4]) & 0x40) ? T4_Y_RESOLUTION_FINE : T4_Y_RESOLUTION_STANDARD);
  t4_rx_set_image_width(t4, T4_WIDTH_R8_A4);
  t4_rx_start_page(t4);
  t4_rx_put_chunk(t4, reinterpret_cast<const uint8_t*>(page.data()), static_cast<int>(page.size()));
  t4_rx_end_page(t4);
  t4_rx_free(t4);

  // Phase D and E.
  if (!steps.command("AT+FRH=3", "CONNECT\r\n", 10000)) return fail("AT+FRH=3 (EOP)");
  std::string frame;
  if (!steps.readFrame(&frame)) return fail("reading EOP");
  if (!t30::Is(static_cast<uint8_t>(frame[2]), t30::kEop)) return fail("the post-page command is not EOP");
  if (!steps.command("AT+FTH=3", "CONNECT\r\n", 5000)) return fail("AT+FTH=3 (MCF)");
  if (!steps.sendFrame(Head(kHdlcControlFinal, t30::kMcf), "\r\nOK\r\n")) return fail("MCF");
  if (!steps.command("AT+FRH=3", "CONNECT\r\n", 10000)) return fail("AT+FRH=3 (DCN)");
  if (!steps.readFrame(&frame)) return fail("reading DCN");
  if (!t30::Is(static_cast<uint8_t>(frame[2]), t30::kDcn)) return fail("the last frame is not DCN");
  if (!steps.command("ATH0", "\r\nOK\r\n", 5000)) return fail("ATH0");
  r.ok = true;
  return r;
}

}  // namespace tarvix::testtools
