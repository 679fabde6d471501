# Shared shell helpers for tools/*.sh and tools/stages/*.sh (sourced).

# need_packages PKG...: installs the Debian packages that are missing.
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Waits for another apt-get (a parallel build, unattended upgrades)
  # instead of failing on its lock.
  local lock=(-o DPkg::Lock::Timeout=900)
  if [ -z "${REGFIT_APT_UPDATED:-}" ]; then
    $sudo apt-get "${lock[@]}" update -qq
    export REGFIT_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Packages every build needs.
need_base_packages() {
  need_packages cmake make g++ libgtest-dev pkg-config
}
