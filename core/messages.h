// Every text the viewer prints, in one place. Source text is UTF-8; the
// console routines turn it into code page 932 before it reaches DOS.
#pragma once

namespace msg {

// A text that ends the run, with the exit code it always ends it with.
struct Fatal {
    // A printf format, converted to code page 932 before the arguments are put in. The console
    // caches the conversion by this pointer, not by the characters, so the text must stay in place
    // and unchanged, as a literal does.
    const char* format;
    // Handed to end_run once the text is printed. The codes below go by group: 1 for the board, 2
    // for the command line, 3 for the file's data, 4 for the scan driver and 5 for EMS.
    int code;
};

// Banner and usage.
inline constexpr const char* banner = "Kirimon  Ver 1.06\n";
// One string per screen line, because a converted text has 512 bytes including its closing zero
// and a longer one is cut off. An entry missing from the 15 would be a null pointer, so the bound
// must follow the list.
inline constexpr const char* usage[15] = {
    "使用法 : KIRIMON [options] filename\n",
    "options:  -m数字 = 出力モード [0:ｶﾗｰ原寸,1:ﾓﾉｸﾛ,2:1/2縮小,3:ﾌﾞﾛｯｸ ]\n",
    "(省略値)                      [5:横幅内縮小,6:画面内縮小,8:1/8ｸｲｯｸ]   (3)\n",
    "          -d数値 = モニター種別 [ 0:ﾉｰﾏﾙ,1:640x480(Ni),2:640x480(NiFF) ] \n",
    "                                [ 3,4:800x600(Ni) ]                   (0)\n",
    "          -l数値 = Ｘ軸方向のサイズの上限              [640 - 2044](自動)\n",
    "          -o数値 = 画面左端からのオフセット表示                       (0)\n",
    "          -c数値 = 画面消去条件 [0:消去せず 1:部分画像時のみ 2:必ず]  (1)\n",
    "          -i数値 = 詳細情報表示                                       (1)\n",
    "          -w数値 = 表示後のキー待ち               [0:しない,1:する]   (1)\n",
    "          -y     = マルチリソース対応                               (ｼﾅｲ)\n",
    "          filename にはワイルドカード(*,?)が使用可能\n\n",
    "キー待ち時: カーソル／カーソル＋シフト／２／４／６／８でスクロール、\n",
    "　　　　　　TABで９８側画面と切替し何かキーを押すとアクセラ画面に戻る、\n",
    "　　　　　　スペース／リターンで画面を消し終了、連続表示中はESCで途中終了\n",
};

// Command line and run loop.
inline constexpr Fatal bad_parameter = {"パラメタ（%s）の指定が間違っています．\n", 2};
inline constexpr Fatal no_file_given = {"ＪＰＥＧファイルが指定されてません。", 2};
inline constexpr Fatal file_not_found = {"ファイルが見つかりません。\n", 2};
inline constexpr Fatal cannot_open = {"ＪＰＥＧファイルをオープンできません。\n", 2};
inline constexpr const char* file_name = "ファイル名 = %s\n";
// The leading newline sets this file's output apart from what was printed before it.
inline constexpr const char* next_file_name = "\nファイル名 = %s\n";

// Byte input.
inline constexpr Fatal jpeg_ended_midway = {"ＪＰＥＧファイルが途中で終りました。\n", 3};
// fill_input stops with this when the read gives a negative count, and with the text above when it
// gives 0. fill_input_or_end prints neither, since it takes both as the end of the input.
inline constexpr Fatal read_error = {"ＪＰＥＧファイルの読み込み中にエラーが発生しました。\n", 3};

// Frame and scan headers.
inline constexpr Fatal unsupported_format = {"未サポートのＪＰＥＧフォーマット(%d)です。\n", 3};
// A plain string rather than a Fatal: printing it does not end the run, so what follows is up to
// the caller.
inline constexpr const char* no_picture = "画像のないデータです。\n";
inline constexpr Fatal no_frame = {"フレームが見つかりません(%d)。\n", 3};
// read_segment cuts a count above 4096 down to 4096 without a word, so an overlong segment has to
// be caught before the copy.
inline constexpr Fatal sof_too_long = {"SOFのパラメタ域が長すぎます(%u)。\n", 3};
inline constexpr Fatal bad_precision = {"データ精度の値(%d)が異常です。\n", 3};
// Kept apart from bad_precision because JPEG does define 12-bit samples; such a file is valid but
// not supported.
inline constexpr Fatal twelve_bit_unsupported = {"１２ビット精度は未サポートです。\n", 3};
// Width comes first, then height. FrameHeader holds both as signed 16-bit values, so a width of
// 40000 kept there would print as -25536.
inline constexpr Fatal bad_picture_size = {"画像サイズ(%d X %d)が異常です。\n", 3};
inline constexpr Fatal too_many_components = {"コンポーネントの数(%d)が多すぎます。\n", 3};
// The decoded MCU has a 4 x 4 grid of blocks per component, which is why factors stop at 4: the
// last block, (3, 3), is at index 4 * 3 + 3 = 15.
inline constexpr Fatal bad_h_sampling = {"水平方向のサンプリング比の値(%d)が異常です。\n", 3};
inline constexpr Fatal bad_v_sampling = {"垂直方向のサンプリング比の値(%d)が異常です。\n", 3};
inline constexpr Fatal bad_quant_id = {"量子化テーブルＩＤの値(%d)が異常です。\n", 3};
inline constexpr const char* no_sos = "いきなりデータが終わってしまいました。SOSがありません。\n";
inline constexpr Fatal unexpected_marker = {"予期しないマーカー(%d)が現れました。\n", 3};
inline constexpr Fatal sos_too_long = {"SOSのパラメタ域が長すぎます(%u)。\n", 3};
inline constexpr Fatal too_many_scans = {"スキャンの数(%d)が多すぎます。\n", 3};
// For a table number that is in range but whose table no DHT segment has filled; a number out of
// range has its own message further down.
inline constexpr Fatal undefined_dc_table = {"未定義のＤＣハフマンテーブル(%d)を使用しています。\n", 3};
inline constexpr Fatal undefined_ac_table = {"未定義のＡＣハフマンテーブル(%d)を使用しています。\n", 3};
inline constexpr Fatal undefined_component = {"未定義の成分(%d)がスキャンに現れました。\n", 3};
inline constexpr Fatal undefined_quant_table = {"未定義の量子化テーブル(%d)を使用しています。\n", 3};
inline constexpr const char* picture_size = "画像サイズ = %d X %d\n";
inline constexpr const char* trace_soi = "SOI :\n";
inline constexpr const char* trace_sof0 = "SOF0: Baseline DCT\n";
inline constexpr const char* trace_sof1 = "SOF1: Extended sequential DCT\n";
inline constexpr const char* trace_frame_size = "    : 画像サイズ %d X %d\n";
inline constexpr const char* trace_component_count = "    : コンポーネント数 %d\n";
// The arguments are the component id, the quantisation table id, then the horizontal and the
// vertical factor.
inline constexpr const char* trace_frame_component =
    "    : ｺﾝﾎﾟｰﾈﾝﾄID = %d , 量子化ﾃｰﾌﾞﾙID = %d , sampling比 = (%d,%d)\n";
inline constexpr const char* trace_max_sampling = "    : 最大サンプリング比 = (%d,%d)\n";
inline constexpr const char* trace_sos = "SOS : Baseline scan\n";
inline constexpr const char* trace_scan_count = "    : スキャン数 %d\n";
inline constexpr const char* trace_scan_component =
    "    : ｺﾝﾎﾟｰﾈﾝﾄID = %d , DCﾊﾌﾏﾝﾃｰﾌﾞﾙID = %d , ACﾊﾌﾏﾝﾃｰﾌﾞﾙID = %d\n";
inline constexpr const char* trace_interleave = "    : Interleave\n";
inline constexpr const char* trace_non_interleave = "    : Non-interleave\n";
inline constexpr const char* trace_eoi = "EOI :\n";

// Markers and auxiliary segments.
inline constexpr Fatal uninterpretable_marker = {"解釈できないマーカー(%X)が現れました。\n", 3};
inline constexpr Fatal dnl_too_long = {"ＤＮＬのパラメタ域が長すぎます(%u)。\n", 3};
inline constexpr Fatal dri_too_long = {"ＤＲＩのパラメタ域が長すぎます(%u)。\n", 3};
inline constexpr const char* trace_dnl = "DNL : length=%u\n";
// A DNL segment can replace the height given by the frame header, so the size is shown again.
inline constexpr const char* trace_corrected_size = "    : 修正された画像サイズ %d X %d\n";
inline constexpr const char* trace_dri = "DRI : length=%u\n";
inline constexpr const char* trace_interval = "    : interval = %d\n";
inline constexpr const char* trace_app0 = "APP0: length=%u\n";
inline constexpr const char* trace_jfif_version = "    : JFIF Version %d.%d\n";
inline constexpr const char* trace_not_jfif = "    : 未知の形式です。JFIFではありません。\n";
// The argument comes from the file and is not converted, unlike this format. It needs a closing
// zero, for which SegmentBuffer keeps a spare byte.
inline constexpr const char* comment = "コメント域 = %s\n";
inline constexpr const char* trace_com = "COM : length=%u\n";
inline constexpr const char* trace_comment_text = "    : %s\n";

// Scan driver.
inline constexpr Fatal unknown_colour_space = {"色空間が未知なので表示できません。\n", 4};
inline constexpr Fatal non_interleave_unsupported = {"Non-interleave はサポートしていません。\n", 4};
inline constexpr Fatal out_of_memory = {"メモリーが足りません。\n", 4};

// Huffman tables.
inline constexpr Fatal dht_too_long = {"ＤＨＴのパラメタ域が長すぎます(%u)。\n", 3};
inline constexpr const char* trace_dht = "DHT : length=%u\n";
inline constexpr Fatal bad_dc_table_number = {"ＤＣハフマンテーブルの番号(%d)が異常です。\n", 3};
inline constexpr Fatal bad_ac_table_number = {"ＡＣハフマンテーブルの番号(%d)が異常です。\n", 3};
inline constexpr const char* trace_table_id = "    : ID = %X\n";
// Sixteen numbers, one per code length from 1 to 16. In HuffmanTable::code_counts they start at
// index 1, not 0.
inline constexpr const char* trace_bits = "    : bits = %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n";
// HuffmanTable::symbols has room for 256 entries, so a larger total must stop the run before the
// symbols are stored.
inline constexpr Fatal too_many_huffman_symbols = {"ハフマンテーブルのシンボル数(%d)が多すぎます。\n", 3};
inline constexpr Fatal dht_too_short = {"ＤＨＴのパラメタ域が短すぎます(%u)。\n", 3};

// Quantisation tables.
inline constexpr Fatal dqt_too_long = {"ＤＱＴのパラメタ域が長すぎます(%u)。\n", 3};
inline constexpr const char* trace_dqt = "DQT : length=%u\n";
inline constexpr Fatal bad_quant_table_number = {"量子化テーブルの番号(%d)が異常です。\n", 3};
inline constexpr Fatal bad_quant_precision = {"量子化テーブルの精度(%d)が異常です。\n", 3};
inline constexpr const char* trace_quant_header = "    : ID = %X , Prec = %dbits\n";
// Eight numbers, so a table of 64 takes eight of these lines. Fields are four wide with no space
// between them: from 1000 up a number touches the one before it.
inline constexpr const char* trace_quant_row = "    : %4d%4d%4d%4d%4d%4d%4d%4d\n";
inline constexpr Fatal dqt_too_short = {"ＤＱＴのパラメタ域が短すぎます(%u)。\n", 3};

// Entropy-coded data.
inline constexpr Fatal marker_in_data = {"データ中にマーカー(%X)が現れました。\n", 3};
inline constexpr Fatal unexpected_marker_in_data = {"データ中に予期しないマーカー(%X)が現れました。\n", 3};
// No newline, so whatever is printed next continues on this line.
inline constexpr const char* trace_restart = "RST%d: ";

// Display setup and the board.
inline constexpr Fatal accelerator_not_recognised = {"グラフィック・アクセラレータを認識できません\n", 1};
inline constexpr Fatal alpine_not_found = {"Ａｌｐｉｎｅが見つかりません\n", 1};
inline constexpr Fatal board_not_identified = {"グラフィック・アクセラレータボードを識別できません\n", 1};
// Two hexadecimal digits with a leading zero, so 5 shows as 05 after the literal XX.
inline constexpr const char* trace_ports = "使用Ｉ／Ｏポート番号は XX%.2X , XX%.2X , 46E8 です\n";
inline constexpr const char* trace_vendor_code = "ベンダー別初期化コードは %.2X です\n";
inline constexpr const char* trace_memory = "実装メモリー量は %d MB です\n";
inline constexpr const char* reduced_size = "縮小サイズ = %d X %d\n";

// EMS line store.
inline constexpr const char* ems_call_failed_1 = "ＥＭＳファンクショクコールでエラーが発生しました(1)。\n";
// The number in brackets is part of the text, not an argument; it tells the three failures apart.
inline constexpr const char* ems_call_failed_2 = "ＥＭＳファンクショクコールでエラーが発生しました(2)。\n";
inline constexpr const char* ems_call_failed_3 = "ＥＭＳファンクショクコールでエラーが発生しました(3)。\n";
inline constexpr const char* ems_all_in_use = "ＥＭＳが総て使用されています。ズリズリは出来ません。\n";
// The argument is the number of lines that can still be scrolled. Like the other EMS texts above
// it is a plain string, while a failed mapping, below, ends the run.
inline constexpr const char* ems_short = "ＥＭＳが不足しています。%dラインしかズリズリできません。\n";
inline constexpr Fatal ems_map_failed = {"ＥＭＳの割り当てに失敗しました。\n", 5};

} // namespace msg
