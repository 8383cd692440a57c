# Sourced by the scripts that run the library against the local reference service.
# reference_service_start DIR SERVICE: starts SERVICE (a pemu-service binary) on a free
#   loopback port with the sample catalog; sets service_pid and address ("127.0.0.1:PORT").
# reference_service_stop: stops it, if it runs.
# reference_registry_files DIR: writes DIR/hkcu.reg (ProxyServer pointing at $address) and
#   DIR/hklm.reg (an installed-software record for "Sample Editor", ABC-123 at 1.4.0), and
#   exports PEMUUTIL_HKCU_FILE and PEMUUTIL_HKLM_FILE to name them.

service_pid=""
address=""

reference_service_start() {
  local dir=$1 service=$2
  "$service" --listen 127.0.0.1:0 --catalog tools/pemu-service/sample-catalog.txt >"$dir/service.out" &
  service_pid=$!
  for _ in $(seq 100); do [ -s "$dir/service.out" ] && break; sleep 0.05; done
  address=$(head -n1 "$dir/service.out" | grep -oE '127\.0\.0\.1:[0-9]+')
}

reference_service_stop() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  service_pid=""
}

reference_registry_files() {
  local dir=$1
  cat >"$dir/hkcu.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]
"ProxyServer"="$address"
REG
  cat >"$dir/hklm.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Tarnwell Tech\Software Installed\Sample Editor\1033]
"SoftwareID"="ABC-123"
"Version"="1.4.0"
REG
  export PEMUUTIL_HKCU_FILE="$dir/hkcu.reg" PEMUUTIL_HKLM_FILE="$dir/hklm.reg"
}
