<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>velmora::Form1</name>
    <message>
        <source>Ｘ線焦点</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寝台</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファントム</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像検出器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Simulated dose distribution</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルを選択</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>このファイルデータ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入射表面線量分布</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入射表面水吸収線量分布</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Profile (Y=0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Primary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scatter</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>～</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> 書き換え後、[再描画] を押して下さい </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>書換可</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>再描画</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>線量分布画像上で</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>マウスカーソルを動かす</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>カーソル座標</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>水吸収線量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>＋</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>＝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>一次線線量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>散乱線線量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>総吸収線量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>注</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> ここに表示される入射表面(水)吸収線量は、  Ｘ線焦点から FSD の距離における空中の&#x3000;   一次線による空気カーマを 1.0 Gy とした     相対値である。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルの見出しを読めません。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルを選択して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>線量データを読み込めません。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>;  線量は FSD における空中の一次線空気カーマ 1.0 Gy に対する相対値</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像を保存…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CSV で保存…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存できません。
ファイル: %1
理由: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::Form2</name>
    <message>
        <source>入射Ｘ線スペクトルの設定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入射角度、照射野サイズの設定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>モンテカルロシミュレーション</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>シミュレーション結果表示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>終&#x3000;了</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作業フォルダーにある %1 のスペクトルで次の手順に進めます。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作業フォルダーに %1 がありません。ほかで作ったスペクトルファイル %1 を作業フォルダーに置いてから、もう一度押して下さい。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を起動できませんでした。
%2

%3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::Form3</name>
    <message>
        <source>Geometry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>均一水ファントム：40×40×20 cm</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入射角度（θ）＝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>計算する</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>焦点 - 画像検出器距離（FID）＝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>焦点 - 入射表面間距離（FSD）＝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>照射野サイズ (at FID) ＝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cm 正方形</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>（最大30 cm）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寝台の水等価厚 ＝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未入力のデータがあります</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数値が大きすぎます</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::Form4</name>
    <message>
        <source>入射角度計算</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>管球傾斜角度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cranio-caudal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ｘ線中心軸入射角度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>傾斜角度を入力して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数値が大きすぎます</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::Form5</name>
    <message>
        <source>ファイル名に区切り記号（/ や \）は使えません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル名に使えない文字が含まれています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル名が長すぎます（拡張子を含めて30バイトまで）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Monte Carlo simulation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入射光子数（ヒストリー）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>計算結果を保存するファイル名（拡張子なしで）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>これまでに設定した条件を基に</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>一次線成分，散乱線成分に分離した</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファントム入射表面の吸収線量分布を</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>モンテカルロシミュレーションにより</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>計算します</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>計算結果保存ファイル名を入力して下さい</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数値が大きすぎます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を書き込めませんでした。
%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を起動できませんでした。
%2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::Reasons</name>
    <message>
        <source>ファイルまたはフォルダーがありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>アクセスが許可されていません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>操作が許可されていません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>フォルダーです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>パスの途中がフォルダーではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ディスクに空きがありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ディスク使用量の上限に達しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>読み取り専用のファイルシステムです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入出力エラーです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル名が長すぎます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>シンボリックリンクが多すぎます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>開いているファイルが多すぎます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>使用中です</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>すでに存在します</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>別のファイルシステムへは移動できません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>メモリーが足りません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルが大きすぎます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>デバイスがありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>引数が正しくありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>フォルダー</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前付きパイプ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>キャラクターデバイス</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ブロックデバイス</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ソケット</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>シンボリックリンク</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通常のファイルではないもの</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通常のファイルではなく、%1です</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通常のファイルではなく、%1です。置き換えません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルが %1 MiB を超えています。この種類の正しいファイルよりはるかに大きいので読みません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルが %1 行で終わっています。見出しは %2 行必要です</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルの最初の %1 バイトの中で行が終わっていません。結果ファイルの見出し行は約 30 バイトです</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルがここで終わっています。線量値は %1 個必要です</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>「%1」は線量として大きすぎます</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>「%1」は数値ではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>「%1」は負の値です。結果ファイルに負の線量はありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中心行に一次線線量がなく、色分けの基準にする照射野がありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイルが途中で終わっています。見出し 9 行と 300 個のビンの行が必要です</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>負の値は使えません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>300 個のビンの強度の合計が正の数になっていません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数値ではありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>範囲外です（単精度の実数には大きすぎます）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前に改行が含まれています</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::SetupPicture</name>
    <message>
        <source>Ｘ線焦点</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像検出器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>被射体</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>入射表面線量分布</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>斜入射照射時の入射表面線量分布</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファントム</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>寝台</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::SystemProcessLauncher</name>
    <message>
        <source>起動に失敗しました</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 が見つかりません（Velmora と同じフォルダーにも PATH 上にもありません）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 を実行する端末（x-terminal-emulator, xterm など）が見つかりません</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::ViewerFiles</name>
    <message>
        <source>見出し</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中心行（Y = 0）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>一次線線量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>散乱線線量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>線量値 %1 個目（%2、x ビン %3、y ビン %4）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ファイル: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 行目</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>位置: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>、</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>理由: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>velmora::plot</name>
    <message>
        <source>～</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Profile (Y=0)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Primary</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scatter</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
