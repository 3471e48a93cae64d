/*
 * Ties a socket peer to an application through a leading record of the form "//metafile".
 * ReadAssociationRecord detects the peer's character code, converts the buffer in place and cuts
 * the record out. Its result then drives PartnerOfAssociation, which loads the metafile's
 * application if needed and finds or adds a source for the peer. Refusals go to both the agent's
 * log and the trace, and the caller gets null.
 */
#include "association_record.h"

#include <cstring>

#include "application_entry.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "io_entry.h"
#include "metafile_parser.h"
#include "metafile_socket_io.h"
#include "model_release.h"
#include "partner_code_conversion.h"
#include "partner_lookup.h"
#include "partner_sources.h"
#include "socket_log_numbers.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev/shown_text.h"
#include "zev0/codepage.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace zevp {

namespace {

constexpr char kLocalMark[] = "//";
// The slash is 0x2F in ASCII and 0x61 in EBCDIC, so the mark can be recognised, and the code told,
// before anything is converted.
constexpr unsigned char kASCIImark = 0x2F;
constexpr unsigned char kEBCDICmark = 0x61;
constexpr char kMetafileExtension[] = ".mdl";

bool markedWith(const std::string& bytes, unsigned char slash) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == slash &&
         static_cast<unsigned char>(bytes[1]) == slash;
}

// A name that stays in the metafile directory and fits a full file name there.
bool acceptableMetafileName(DPAB* anchor, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || zev0::HoldsControlBytes(name)) return false;
  // The full name is built only to learn whether it can be, with the extension counted in, and is
  // freed at once.
  char* fullName = ZEV0_ConstructFullyQualifiedName(anchor->metafileDirectory, (name + kMetafileExtension).c_str());
  bool fits = fullName != nullptr;
  ZEV0_FreeStorage(&fullName);
  return fits;
}

void refuseMetafile(DPAB* anchor, const AssociationRecord& association, const std::string& host,
                    const char* transport) {
  // The record is the peer's: shown with its control bytes escaped.
  Routines().sendDPlogMessage(anchor, ZEVP_DPLOG_METAFILE_REFUSED, transport, host.c_str(),
                              zev::ShownText(association.record).c_str(), nullptr, nullptr);
  TRC(TRC_ERROR, "*** Invalid data definition file name %s", zev::ShownText(association.metafile).c_str());
}

// The metafile's application, loaded now when it is not yet; null when it cannot be.
ApplicationEntry* applicationOf(DPAB* anchor, const std::string& metafile, bool* loadedNow) {
  int opened = 0;
  int alreadyLoaded = 0;
  // loadedNow is true only when this very call loaded the application; the caller needs that to
  // decide whether it may release it after a failure.
  ApplicationEntry* application =
      ZEVP_ConstructApplDataModel(anchor, metafile.c_str(), 0, &opened, &alreadyLoaded, 0, 1);
  *loadedNow = application != nullptr && alreadyLoaded == 0;
  return application;
}

}  // namespace

AssociationRecord ReadAssociationRecord(std::string& bytes) {
  AssociationRecord association;
  // Bytes with neither mark are returned unconverted, without present being set.
  bool ascii = markedWith(bytes, kASCIImark);
  bool ebcdic = markedWith(bytes, kEBCDICmark);
  if (!ascii && !ebcdic) return association;
  // Conversion is needed when the mark is in the code this host does not use: an EBCDIC mark on an
  // ASCII host, or the reverse.
  association.convert = Local_A == ASCII_A ? ebcdic : ascii;
  // The whole buffer is converted, not just the record, so data behind the record is in the local
  // code too.
  if (association.convert) ZEVP_ConvertBufferToLocal(bytes.data(), static_cast<int>(bytes.size()), ascii ? 1 : 0);
  // Compared after the conversion, so the end message is recognised in either code. It is not an
  // association: convert is set, but end and present are left alone.
  if (bytes.compare(0, std::strlen(SockTransEndMsg), SockTransEndMsg) == 0) return association;
  // In "//abc x\r\nrow" the line feed is at 8, so end is 9, where "row" begins. Dropping the
  // carriage return makes the record "//abc x". Without a line feed the record takes the whole
  // buffer.
  size_t lineFeed = bytes.find('\n');
  size_t recordEnd = lineFeed == std::string::npos ? bytes.size() : lineFeed;
  association.end = lineFeed == std::string::npos ? bytes.size() : lineFeed + 1;
  if (recordEnd > 0 && bytes[recordEnd - 1] == '\r') --recordEnd;
  // A carriage return behind the line feed also belongs to the record's end and must not reach the
  // data.
  if (association.end < bytes.size() && bytes[association.end] == '\r') ++association.end;
  association.record = bytes.substr(0, recordEnd);
  // A bare "//" is not an association, yet end is already set behind it.
  if (association.record.size() <= std::strlen(kLocalMark)) return association;
  association.present = true;
  // The name runs from offset 2 to the first blank: "//abc x" has it at 5, giving "abc". "// x"
  // gives an empty name, which is present here and refused later.
  association.metafile = association.record.substr(2, association.record.find(' ', 2) - 2);
  return association;
}

IOEntry* PartnerOfAssociation(DPAB* anchor, const AssociationRecord& association, const sockaddr_in& peer,
                              const char* transport) {
  std::string host = PeerHostName(peer);
  TRC(TRC_DETAIL, "Received explicit application association record for metafile <%s>",
      zev::ShownText(association.metafile).c_str());
  if (association.convert) TRC(TRC_DETAIL, "Application data translation required");
  // The name comes from the peer, so it is checked before it is used to load a metafile.
  if (!acceptableMetafileName(anchor, association.metafile)) {
    refuseMetafile(anchor, association, host, transport);
    return nullptr;
  }
  bool loadedNow = false;
  ApplicationEntry* application = applicationOf(anchor, association.metafile, &loadedNow);
  if (application == nullptr) {
    refuseMetafile(anchor, association, host, transport);
    return nullptr;
  }
  const bool udp = std::strcmp(transport, "UDP") == 0;
  PartnerList sockets = PartnersOf(anchor, PartnerMode::Socket);
  IOEntry* partner = ZEVP_LookUpPartnerByAddr(&peer, udp ? PeerTransport::Datagram : PeerTransport::Connection,
                                              sockets.lock, sockets.head, application);
  // A partner of another kind does not count, and the search goes on as if none was found.
  if (partner != nullptr && partner->Kind != ZEVP_SOURCE_SOCK) partner = nullptr;
  // A source is added only when the application has exactly one group, so there is no choice of
  // group to make.
  if (partner == nullptr && application->NumberOfGroups == 1) {
    SourceEntry* source = AddSourceToGroup(anchor, application->FirstTable, "SOCK", DottedAddress(peer).c_str());
    if (source != nullptr) {
      Routines().updateSourceEntryState(source, ZEVP_Ready);
      partner = source->IO;
    }
  }
  if (partner == nullptr) {
    Routines().sendDPlogMessage(anchor, udp ? ZEVP_DPLOG_UDP_NO_SOURCE : ZEVP_DPLOG_TCP_NO_SOURCE, host.c_str(),
                                application->ApplName, host.c_str(), nullptr, nullptr);
    TRC(TRC_ERROR, "*** dynamic inbound data definition error for %s", host.c_str());
    // The message above uses ApplName, so the release comes after it. An application that was
    // already loaded is left alone.
    if (loadedNow) ZEVP_ReleaseApplResources(anchor, application, 0);
    return nullptr;
  }
  // Set for a found partner as well as a new one, so a later association in the other code
  // replaces the earlier setting.
  partner->Source->CodeConversion = association.convert ? 1 : 0;
  return partner;
}

void RefuseWithoutAssociation(DPAB* anchor, const sockaddr_in& peer, const char* transport) {
  std::string host = PeerHostName(peer);
  Routines().sendDPlogMessage(anchor, ZEVP_DPLOG_NO_ASSOCIATION, transport, host.c_str(), nullptr, nullptr, nullptr);
  TRC(TRC_ERROR, "*** New %s connection from %s rejected. No Explicit Application Association record found",
      transport, host.c_str());
}

}  // namespace zevp
