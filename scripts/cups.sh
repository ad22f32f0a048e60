# Sourced by test.sh: a private CUPS scheduler with two PDF queues for the printing tests.
# QM738-PDF: A4 at 300 dpi; QM738-Label: a 50 x 30 mm label at 203 dpi. Both write PDFs through
# cups-pdf into the submitting user's ~/PDF. Only a scheduler started here is stopped here.

CUPS_LOG=${CUPS_LOG:-build/cupsd.log}
CUPSD_PID=

cups_running() { lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }

cups_start() {
  if ! cups_running; then
    [ -x /usr/sbin/cupsd ] || return 1
    mkdir -p "$(dirname "$CUPS_LOG")" /run/cups 2>/dev/null || true
    /usr/sbin/cupsd -f >"$CUPS_LOG" 2>&1 &
    CUPSD_PID=$!
    for _ in $(seq 1 100); do cups_running && break; sleep 0.1; done
  fi
  cups_running
}

cups_add_queues() {
  local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd label
  [ -f "$ppd" ] || return 1
  lpadmin -p QM738-PDF -E -v cups-pdf:/ -P "$ppd" 2>/dev/null || return 1
  label=$(mktemp --suffix=.ppd)
  sed -e 's/^\*Default\(PageSize\|PageRegion\|ImageableArea\|PaperDimension\): A4/*Default\1: Label50x30/' \
      -e '/^\*PageSize A4\//a *PageSize Label50x30/Label 50x30mm: "<</PageSize[141.73 85.04]/ImagingBBox null>>setpagedevice"' \
      -e '/^\*PageRegion A4\//a *PageRegion Label50x30/Label 50x30mm: "<</PageSize[141.73 85.04]/ImagingBBox null>>setpagedevice"' \
      -e '/^\*ImageableArea A4\//a *ImageableArea Label50x30/Label 50x30mm: "0 0 141.73 85.04"' \
      -e '/^\*PaperDimension A4\//a *PaperDimension Label50x30/Label 50x30mm: "141.73 85.04"' \
      -e 's/^\*DefaultResolution: 300dpi/*DefaultResolution: 203dpi/' \
      -e '/^\*Resolution 150dpi/a *Resolution 203dpi/203 DPI: "<</HWResolution[203 203]>>setpagedevice"' \
      -e 's/^\*NickName:.*/*NickName: "Label 50x30mm 203dpi (cups-pdf)"/' "$ppd" >"$label"
  lpadmin -p QM738-Label -E -v cups-pdf:/ -P "$label" 2>/dev/null
  local rc=$?
  rm -f "$label"
  return $rc
}

cups_stop() {
  [ -n "${CUPSD_PID:-}" ] || return 0
  kill -TERM "$CUPSD_PID" 2>/dev/null || true
  wait "$CUPSD_PID" 2>/dev/null || true
  CUPSD_PID=
}
