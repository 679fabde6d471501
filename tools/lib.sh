# Shared shell helpers for tools/*.sh (sourced).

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

# Packages every build needs: what the main preset (library and
# command-line host) builds with.
need_base_packages() {
  need_packages cmake ninja-build g++ pkg-config libcli11-dev nlohmann-json3-dev \
    libfmt-dev libboost-math-dev libeigen3-dev libcairo2-dev libfast-float-dev
}

# 32-bit Wine is a 32-bit x86 Linux program: installed only where the kernel
# runs one (a tiny static program tells, built with gcc -m32); elsewhere the
# 32-bit Wine tests skip themselves, saying why.
need_wine32() {
  local probe
  probe="$(mktemp -d)"
  printf 'int main(void) { return 0; }\n' >"$probe/probe.c"
  if gcc -m32 -static "$probe/probe.c" -o "$probe/probe" 2>/dev/null && "$probe/probe"; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      local sudo=""
      [ "$(id -u)" -ne 0 ] && sudo="sudo"
      $sudo dpkg --add-architecture i386
      unset REGFIT_APT_UPDATED  # the package lists must now include i386
    fi
    need_packages wine32:i386 ||
      echo "wine32:i386 could not be installed: the 32-bit Wine tests will be skipped"
  else
    echo "this kernel runs no 32-bit x86 program: the 32-bit Wine tests will be skipped"
  fi
  rm -rf "$probe"
}
