#!/usr/bin/env bash
# Makes examples/styles.svg, the README's picture: the real door from a build directory run
# on a pseudo-terminal for every style in turn (bench/record_cast.cpp), replayed as an animated SVG
# by svg-term-cli from the npm registry, installed into a temporary directory.
#
# bench/record_styles.sh [BUILD_DIR]      (default: build)
# SVG_TERM=/path/to/svg-term reuses an installed svg-term instead.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build}" && pwd)
for program in "$build_dir/kestrune" "$build_dir/bench/record_cast"; do
    [[ -x $program ]] || { echo "record_styles: $program missing; build first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Short enough to read at a glance; the name comes from --user.
printf 'Welcome back, ~F!\n' > "$work/NOTES.TXT"
# Pulse: the white phase lasts 1.2 s. Sweeps: 250 ms a run, so 50 ms a step.
"$build_dir/bench/record_cast" "$build_dir/kestrune" "$work/NOTES.TXT" "$work/styles.cast" 1200 250

svg_term=${SVG_TERM:-}
if [[ -z $svg_term ]]; then
    npm install --silent --no-audit --no-fund --prefix "$work/npm" svg-term-cli >&2
    svg_term=$work/npm/node_modules/.bin/svg-term
fi
# The PC palette on black, in ANSI order, so the colours are the ones a BBS caller sees;
# svg-term's own theme is dim and grey.
cat > "$work/pc.xresources" <<'EOF'
*.foreground: #aaaaaa
*.background: #000000
*.cursorColor: #aaaaaa
*.colorBD: #ffffff
*.color0: #000000
*.color1: #aa0000
*.color2: #00aa00
*.color3: #aa5500
*.color4: #0000aa
*.color5: #aa00aa
*.color6: #00aaaa
*.color7: #aaaaaa
*.color8: #555555
*.color9: #ff5555
*.color10: #55ff55
*.color11: #ffff55
*.color12: #5555ff
*.color13: #ff55ff
*.color14: #55ffff
*.color15: #ffffff
EOF
"$svg_term" --in "$work/styles.cast" --out "$source_dir/examples/styles.svg" \
    --window --no-cursor --width 80 --height 25 --term xresources --profile "$work/pc.xresources"
echo "wrote $source_dir/examples/styles.svg ($(wc -c < "$source_dir/examples/styles.svg") bytes)"
