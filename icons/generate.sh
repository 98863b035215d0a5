#!/bin/sh
# Draws the application icon set and the drive icons of the providers with ImageMagick
# (Debian's imagemagick package), and renders the desktop's menu icons. The results are committed;
# run this only to change them.
set -eu
cd "$(dirname "$0")"
IM=/usr/bin/convert
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Application icon: a white cloud over a drive slot on a blue tile, drawn large and scaled down.
$IM -size 1024x1024 gradient:'#2bb3c9'-'#1f4fbf' -alpha set \
    \( -size 1024x1024 xc:none -fill white -draw 'roundrectangle 64,64 960,960 200,200' \) \
    -compose DstIn -composite \
    -compose Over -fill white \
    -draw 'circle 390,500 390,350' \
    -draw 'circle 585,440 585,245' \
    -draw 'circle 735,555 735,420' \
    -draw 'roundrectangle 240,500 870,680 90,90' \
    -fill '#0f2f78' -draw 'roundrectangle 280,750 744,830 40,40' \
    -fill '#5cf2a0' -draw 'circle 690,790 690,812' \
    "$tmp/app.png"
for size in 32 256; do
    $IM "$tmp/app.png" -resize ${size}x${size} "$size.png"
done
$IM "$tmp/app.png" -resize 128x128 128x128.png
$IM "$tmp/app.png" -define icon:auto-resize=256,128,64,48,32,24,16 icon.ico

# The desktop's menu icons (hicolor theme) come from the interface's own SVG, rendered with
# rsvg-convert (Debian's librsvg2-bin); the SVG itself is installed as the scalable one.
for size in 48 64 128 256; do
    rsvg-convert -w $size -h $size ../ui/src/assets/icon.svg -o hicolor/$size.png
done

# Drive icons: a disc in the provider's colour with its initial; the same as a PNG for the
# notifications, which Windows shows only from a PNG, JPG or GIF.
provider_icon() {
    name=$1 colour=$2 letter=$3
    $IM -size 1024x1024 xc:none -fill "$colour" -draw 'circle 512,512 512,40' \
        -fill white -font "$font" -pointsize 640 -gravity center -annotate +0+20 "$letter" \
        "$tmp/$name.png"
    $IM "$tmp/$name.png" -define icon:auto-resize=256,64,48,32,16 "$name.ico"
    $IM "$tmp/$name.png" -resize 256x256 "$name.png"
}
provider_icon gdrive '#1e8e3e' G
provider_icon onedrive '#0a5cc2' O
provider_icon dropbox '#2f6df6' D
provider_icon mega '#d32f2f' M
provider_icon pcloud '#13a7b8' P
provider_icon yandex '#f0561d' Y
