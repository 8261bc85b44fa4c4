<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>velmora::Reasons</name>
    <message>
        <source>ファイルまたはフォルダーがありません</source>
        <translation>no such file or folder</translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>操作が許可されていません</source>
        <translation>operation not permitted</translation>
    </message>
    <message>
        <source>フォルダーです</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>パスの途中がフォルダーではありません</source>
        <translation>a part of the path is not a folder</translation>
    </message>
    <message>
        <source>ディスクに空きがありません</source>
        <translation>no space left on the disk</translation>
    </message>
    <message>
        <source>ディスク使用量の上限に達しました</source>
        <translation>disk quota exceeded</translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>入出力エラーです</source>
        <translation>input/output error</translation>
    </message>
    <message>
        <source>ファイル名が長すぎます</source>
        <translation>file name too long</translation>
    </message>
    <message>
        <source>シンボリックリンクが多すぎます</source>
        <translation>too many symbolic links</translation>
    </message>
    <message>
        <source>開いているファイルが多すぎます</source>
        <translation>too many open files</translation>
    </message>
    <message>
        <source>使用中です</source>
        <translation>busy</translation>
    </message>
    <message>
        <source>すでに存在します</source>
        <translation>it already exists</translation>
    </message>
    <message>
        <source>別のファイルシステムへは移動できません</source>
        <translation>cannot be moved to another file system</translation>
    </message>
    <message>
        <source>メモリーが足りません</source>
        <translation>not enough memory</translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation>file too large</translation>
    </message>
    <message>
        <source>デバイスがありません</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>引数が正しくありません</source>
        <translation>invalid argument</translation>
    </message>
    <message>
        <source>フォルダー</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>名前付きパイプ</source>
        <translation>a named pipe (FIFO)</translation>
    </message>
    <message>
        <source>キャラクターデバイス</source>
        <translation>a character device</translation>
    </message>
    <message>
        <source>ブロックデバイス</source>
        <translation>a block device</translation>
    </message>
    <message>
        <source>ソケット</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>シンボリックリンク</source>
        <translation>a symbolic link</translation>
    </message>
    <message>
        <source>通常のファイルではないもの</source>
        <translation>not a plain file</translation>
    </message>
    <message>
        <source>通常のファイルではなく、%1です</source>
        <translation>it is %1, not a regular file</translation>
    </message>
    <message>
        <source>通常のファイルではなく、%1です。置き換えません</source>
        <translation>it is %1, not a regular file; it is not replaced</translation>
    </message>
    <message>
        <source>ファイルが %1 MiB を超えています。この種類の正しいファイルよりはるかに大きいので読みません</source>
        <translation>the file is larger than %1 MiB, far larger than any valid file of its kind; it is not read</translation>
    </message>
    <message>
        <source>ファイルが %1 行で終わっています。見出しは %2 行必要です</source>
        <translation>the file ends after %1 lines; %2 header lines are expected</translation>
    </message>
    <message>
        <source>ファイルの最初の %1 バイトの中で行が終わっていません。結果ファイルの見出し行は約 30 バイトです</source>
        <translation>the line does not end within the first %1 bytes of the file; the header lines of a result file are about 30 bytes long</translation>
    </message>
    <message>
        <source>ファイルがここで終わっています。線量値は %1 個必要です</source>
        <translation>the file ends here; %1 dose values are expected</translation>
    </message>
    <message>
        <source>「%1」は線量として大きすぎます</source>
        <translation>&quot;%1&quot; is too large for a dose</translation>
    </message>
    <message>
        <source>「%1」は数値ではありません</source>
        <translation>&quot;%1&quot; is not a number</translation>
    </message>
    <message>
        <source>「%1」は負の値です。結果ファイルに負の線量はありません</source>
        <translation>&quot;%1&quot; is negative; a result file holds no negative dose</translation>
    </message>
    <message>
        <source>中心行に一次線線量がなく、色分けの基準にする照射野がありません</source>
        <translation>no primary dose on the central row, so there is no field to scale the colour bands to</translation>
    </message>
    <message>
        <source>ファイルが途中で終わっています。見出し 9 行と 300 個のビンの行が必要です</source>
        <translation>the file ends early: 9 header lines and 300 bin records are needed</translation>
    </message>
    <message>
        <source>負の値は使えません</source>
        <translation>must not be negative</translation>
    </message>
    <message>
        <source>300 個のビンの強度の合計が正の数になっていません</source>
        <translation>the intensities of the 300 bins do not add up to a positive number</translation>
    </message>
    <message>
        <source>数値ではありません</source>
        <translation>not a number</translation>
    </message>
    <message>
        <source>範囲外です（単精度の実数には大きすぎます）</source>
        <translation>out of range: too large for a single-precision real</translation>
    </message>
    <message>
        <source>名前に改行が含まれています</source>
        <translation>the name contains a line break</translation>
    </message>
</context>
</TS>
