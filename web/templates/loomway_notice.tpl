{{!
  Notice part: shown after a completed action.
}}<section class="panel">
<h2>お知らせ</h2>
<div class="box notice" role="status">{{MESSAGE:h}}</div>
{{#BUTTON_SECTION}}
<div class="actions"><a class="button" href="{{CGI_NAME:h}}?page={{BACK_PAGE:h}}{{OTHER_PARAMS:h}}">戻る</a></div>
{{/BUTTON_SECTION}}
</section>
